/*
 * Stands in front of JavaScriptCore's JSEvaluateScript and keeps a copy of what each evaluation
 * came to. A call enters the exported function, which finds the real library through Library,
 * passes the arguments on, has Read turn the value into a ScriptAnswer and returns the value
 * untouched. The answer lives in one unlocked variable that each evaluation overwrites, so a
 * caller forgets it before a query and reads it after, in the same process and with no evaluation
 * running beside it.
 */
#include "platform/posix/ScriptAnswerTap.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>
#include <vector>

// JavaScriptCore's C interface, as far as the tap uses it: its types are opaque pointers.
extern "C" {
struct OpaqueJSContext;
struct OpaqueJSString;
struct OpaqueJSValue;
using JSContextRef = const OpaqueJSContext*;
using JSStringRef = OpaqueJSString*;
using JSObjectRef = OpaqueJSValue*;
using JSValueRef = const OpaqueJSValue*;

// Exported from the program (platform/CMakeLists.txt), so that a module loaded later binds to it first.
__attribute__((visibility("default"))) JSValueRef JSEvaluateScript(JSContextRef context, JSStringRef script,
                                                                   JSObjectRef self, JSStringRef source,
                                                                   int firstLine, JSValueRef* exception);
}

namespace morvel::posix {

namespace {

ScriptAnswer lastAnswer;

// JavaScriptCore's own functions, looked up in the library the module brought in (loaded with its own
// scope, so that neither RTLD_NEXT nor RTLD_DEFAULT reaches it).
struct JavaScriptCore
{
    JSValueRef (*Evaluate)(JSContextRef, JSStringRef, JSObjectRef, JSStringRef, int, JSValueRef*) = nullptr;
    bool (*IsString)(JSContextRef, JSValueRef) = nullptr;
    JSStringRef (*ToStringCopy)(JSContextRef, JSValueRef, JSValueRef*) = nullptr;
    std::size_t (*MaximumUtf8Size)(JSStringRef) = nullptr;
    std::size_t (*GetUtf8)(JSStringRef, char*, std::size_t) = nullptr;
    void (*Release)(JSStringRef) = nullptr;
};

int CollectLibrary(dl_phdr_info* info, std::size_t, void* names)
{
    const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (name.find("libjavascriptcore") != std::string_view::npos)
        static_cast<std::vector<std::string>*>(names)->emplace_back(name);
    // Zero keeps the walk going over the remaining loaded objects; any other value would end it.
    return 0;
}

template <typename Function> void Find(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

const JavaScriptCore& Library()
{
    static JavaScriptCore found;
    // Only a successful search is kept: while the library is not loaded yet, each call searches
    // again.
    if (found.Evaluate != nullptr)
        return found;
    std::vector<std::string> names;
    ::dl_iterate_phdr(CollectLibrary, &names);
    for (const std::string& name : names) {
        // RTLD_NOLOAD gives a handle only to a library already in the process, so no second copy
        // is brought in. The handle is never closed, which keeps the function pointers valid.
        void* library = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr)
            continue;
        Find(library, "JSEvaluateScript", found.Evaluate);
        Find(library, "JSValueIsString", found.IsString);
        Find(library, "JSValueToStringCopy", found.ToStringCopy);
        Find(library, "JSStringGetMaximumUTF8CStringSize", found.MaximumUtf8Size);
        Find(library, "JSStringGetUTF8CString", found.GetUtf8);
        Find(library, "JSStringRelease", found.Release);
        if (found.Evaluate != nullptr)
            break;
    }
    return found;
}

ScriptAnswer Read(const JavaScriptCore& core, JSContextRef context, JSValueRef value)
{
    ScriptAnswer answer;
    // JavaScriptCore returns null when the script threw; the exception itself stays with the
    // caller.
    if (value == nullptr) {
        answer.Result = ScriptAnswer::Outcome::Raised;
        return answer;
    }
    // A library that lacks one of these functions still evaluates scripts, but its answers count
    // as not text.
    if (core.IsString == nullptr || core.ToStringCopy == nullptr || core.MaximumUtf8Size == nullptr ||
        core.GetUtf8 == nullptr || core.Release == nullptr || !core.IsString(context, value)) {
        answer.Result = ScriptAnswer::Outcome::NotText;
        return answer;
    }
    JSStringRef text = core.ToStringCopy(context, value, nullptr);
    if (text == nullptr) {
        answer.Result = ScriptAnswer::Outcome::NotText;
        return answer;
    }
    // Up to three bytes of UTF-8 for each UTF-16 unit, and the terminating zero.
    const std::size_t size = core.MaximumUtf8Size(text);
    // The limit is 3 * 16384 + 1 = 49153. A text of 16385 units reports 49156 and is refused
    // before any buffer is allocated; as no unit takes less than one byte, it would be too long
    // anyway.
    if (size > 3 * kLongestScriptAnswer + 1) {
        answer.Result = ScriptAnswer::Outcome::TooLong;
    } else {
        std::vector<char> bytes(size + 1, '\0');
        core.GetUtf8(text, bytes.data(), bytes.size());
        answer.Text = bytes.data();
        // The estimate above is only an upper bound, so the real bytes are counted here: 16384
        // units of three bytes each pass the first check but make 49152 bytes, which is too long.
        answer.Result = answer.Text.size() > kLongestScriptAnswer ? ScriptAnswer::Outcome::TooLong
                                                                  : ScriptAnswer::Outcome::Text;
        if (answer.Result == ScriptAnswer::Outcome::TooLong)
            answer.Text.clear();
    }
    // ToStringCopy handed over ownership, so the string is released on both branches.
    core.Release(text);
    return answer;
}

} // namespace

void ForgetScriptAnswer()
{
    lastAnswer = {};
}

ScriptAnswer LastScriptAnswer()
{
    return lastAnswer;
}

} // namespace morvel::posix

JSValueRef JSEvaluateScript(JSContextRef context, JSStringRef script, JSObjectRef self, JSStringRef source,
                            int firstLine, JSValueRef* exception)
{
    using namespace morvel::posix;
    const JavaScriptCore& core = Library();
    // Without the real function nothing can be evaluated: the null tells the module that the
    // script failed, and the record says Raised rather than NoScript.
    if (core.Evaluate == nullptr) {
        lastAnswer = {};
        lastAnswer.Result = ScriptAnswer::Outcome::Raised;
        return nullptr;
    }
    const JSValueRef value = core.Evaluate(context, script, self, source, firstLine, exception);
    lastAnswer = Read(core, context, value);
    return value;
}

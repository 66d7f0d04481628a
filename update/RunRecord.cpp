#include "update/RunRecord.h"

#include "download/ShownUrl.h"

#include <array>
#include <charconv>
#include <optional>

namespace morvel {
namespace {

// The length of the well-formed UTF-8 sequence at the start of text, 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte, narrowed for some leads
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// The code point of the well-formed UTF-8 sequence of length bytes at the start of text.
char32_t CodePointOf(std::string_view text, std::size_t length)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
    };
    char32_t point = byte(0) & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i)
        point = point << 6 | (byte(i) & 0x3Fu);
    return point;
}

// Characters that some readers take as the end of a line (the C1 controls, NEL among them, and the line
// and paragraph separators) or that reorder what is shown after them (the bidirectional controls).
bool BreaksOrReorders(char32_t point)
{
    return (point >= 0x80 && point <= 0x9F) || point == 0x2028 || point == 0x2029 || point == 0x061C ||
           point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069);
}

// Whether text begins with an escape as Shown writes it: "\x" and two upper-case hexadecimal digits.
bool BeginsWithEscape(std::string_view text)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    return text.size() >= 4 && text[0] == '\\' && text[1] == 'x' && hex(text[2]) && hex(text[3]);
}

// Names and messages come from the caller and the server: whatever they hold, the record stays one
// line of UTF-8 that reads the same everywhere. Text that was shown already (the words of a copy with
// administrator rights) keeps its escapes, so that a backslash is not written twice over, and has every
// other byte escaped as any text is: the copy is another program, whose words are checked, not trusted.
std::string Shown(std::string_view text, bool keepEscapes = false)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned char byte) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    };
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        std::size_t take = 1;
        if (c >= 0x80)
            take = Utf8SequenceLength(text);
        if (keepEscapes && BeginsWithEscape(text)) {
            take = 4;
            shown.append(text.substr(0, take));
        } else if (take == 0 || c < 0x20 || c == 0x7F || c == '\\') {
            escape(c);
            take = 1;
        } else if (take > 1 && BreaksOrReorders(CodePointOf(text, take))) {
            for (const char part : text.substr(0, take))
                escape(static_cast<unsigned char>(part));
        } else {
            shown.append(text.substr(0, take));
        }
        text.remove_prefix(take);
    }
    return shown;
}

// A number with one decimal, whatever the locale says.
std::string OneDecimal(double value)
{
    std::array<char, 32> digits{};
    const auto end =
        std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, 1).ptr;
    return std::string(digits.data(), end);
}

// Where a program file was looked for and not found, so that a caller that started the run in the wrong
// folder can tell.
std::string InFolder(const RunRecord& r)
{
    return r.WorkingFolder.empty() ? "" : " in " + Shown(r.WorkingFolder);
}

std::string RefusalLine(const RunRecord& r)
{
    const std::string nothingDone = "; nothing fetched, written or started";
    switch (r.Refused) {
    case RunRecord::Refusal::LeavesWorkingFolder:
        break;
    case RunRecord::Refusal::NoProgramName:
        if (r.RemoteName.empty())
            return "refused: no REMOTE_NAME was given, so no program file is named" + nothingDone;
        return "refused: REMOTE_NAME \"" + Shown(r.RemoteName) +
               "\" names no program file (the file is named by REMOTE_NAME up to its first \".\")" +
               nothingDone;
    }
    return "refused: the program file " + Shown(r.Target) + " lies outside the working folder" + nothingDone;
}

std::string BackupClause(const RunRecord& r)
{
    switch (r.Kept) {
    case BackupOutcome::Made:
        return "old program kept as " + Shown(r.Backup);
    case BackupOutcome::EarlierKept:
        return "earlier backup " + Shown(r.Backup) + " left as it was";
    case BackupOutcome::NoOldProgram:
        return "there was no old program" + InFolder(r);
    case BackupOutcome::NotMade:
        break;
    }
    return "old program not kept: " + Shown(r.Backup) + " could not be made";
}

// Said only of runs without a check, so that a check mistyped away cannot pass for one that held; a
// signature that held is quoted by its trusted comment, the words its signer vouched for.
std::string CheckClause(const RunRecord& r)
{
    if (r.Unchecked)
        return "not checked; ";
    if (!r.TrustedComment.empty())
        return "signed: \"" + Shown(r.TrustedComment) + "\"; ";
    return "";
}

std::string TargetClause(const RunRecord& r)
{
    switch (r.After) {
    case RunRecord::TargetAfter::File:
        return "kept " + Shown(r.Target);
    case RunRecord::TargetAfter::Folder:
        return Shown(r.Target) + " is a folder, left as it was";
    case RunRecord::TargetAfter::None:
        break;
    }
    return "no " + Shown(r.Target) + InFolder(r);
}

std::string StartClause(const RunRecord& r)
{
    switch (r.Started) {
    case RunRecord::Start::Started:
        return "started " + Shown(r.Target);
    case RunRecord::Start::CouldNotStart:
        return "could not start " + Shown(r.Target);
    case RunRecord::Start::Nothing:
        break;
    }
    return "nothing started";
}

} // namespace

std::string RecordWithoutArguments()
{
    return "started without arguments; nothing fetched, written or started";
}

std::string RecordClosedBeforeUpdate()
{
    return "closed before the update began; nothing fetched, written or started";
}

std::string RecordOfStopByFailure()
{
    return "update stopped by a failure that nothing handled; nothing more done";
}

std::string RecordOfFailedStartUp(const std::string& message)
{
    return "start-up failed: " + Shown(message) + "; nothing fetched, written or started";
}

std::string RecordOfStopBeforeUpdate(const std::string& cause)
{
    return "ended by " + Shown(cause) + " before the update began; nothing fetched, written or started";
}

std::string SizeInWords(std::int64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* const units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.95 would show as 1000.0 of the smaller unit.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    return OneDecimal(value) + " " + units[unit];
}

namespace {

std::string WaitInWords(std::chrono::milliseconds wait)
{
    const auto tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string NoteInWords(const RunRecord::TryNote& note)
{
    if (note.WaitCut)
        return Shown(note.What) + ", stopped in a wait of " + WaitInWords(note.Waited);
    return Shown(note.What) + (note.Waited.count() > 0 ? ", waited " + WaitInWords(note.Waited) : "");
}

// The tries of a download that took more than one, where the last went on from, and why no more were made.
// The line stays short whatever the count: the notes of the earliest tries are summed up.
std::string TriesClause(const RunRecord& record)
{
    std::string clause;
    if (record.ResumedAt > 0)
        clause += "resumed at " + SizeInWords(record.ResumedAt) + "; ";
    const std::vector<RunRecord::TryNote>& notes = record.TryNotes;
    if (!notes.empty()) {
        // A stopped run may have made one try, with the note of its cut wait.
        clause += "after " + std::to_string(record.Tries) + (record.Tries == 1 ? " try" : " tries");
        if (record.Requests > record.Tries)
            clause += ", " + std::to_string(record.Requests) + " requests";
        clause += " (";
        const std::size_t before =
            notes.size() > RunRecord::kShownTryNotes ? notes.size() - RunRecord::kShownTryNotes : 0;
        if (before > 0) {
            std::chrono::milliseconds waited{0};
            for (std::size_t i = 0; i < before; ++i)
                waited += notes[i].Waited;
            clause += std::to_string(before) + (before == 1 ? " try before" : " tries before") +
                      (waited.count() > 0 ? ", waited " + WaitInWords(waited) : "") + "; ";
        }
        for (std::size_t i = before; i < notes.size(); ++i)
            clause += (i > before ? "; " : "") + NoteInWords(notes[i]);
        clause += "); ";
    }
    if (!record.NoMoreTries.empty())
        clause += "not tried again: " + Shown(record.NoMoreTries) + "; ";
    return clause;
}

// The steps of this process that waited for a file another program held.
std::string HeldClauses(const RunRecord& record)
{
    std::string clauses;
    for (const HeldWait& wait : record.Held)
        clauses += "; waited " + OneDecimal(std::chrono::duration<double>(wait.Waited).count()) + " s for " +
                   Shown(wait.File) + " (" + Shown(wait.Step) + "), held by another program";
    return clauses;
}

} // namespace

namespace {

// The words in front of the line of a run the system stopped: whether the update was done, when the line
// says it, and nothing more otherwise.
std::string StopPrefix(const RunRecord& r, std::optional<bool> updated)
{
    if (r.StoppedBy.empty())
        return "";
    if (!updated)
        return "ended by " + Shown(r.StoppedBy) + ": ";
    return "ended by " + Shown(r.StoppedBy) +
           (*updated ? " after the update: " : " before the update was done: ");
}

} // namespace

std::string RunRecord::Line() const
{
    if (!ByAdministrator.empty())
        return StopPrefix(*this, std::nullopt) +
               "with administrator rights: " + Shown(ByAdministrator, true) + "; " + StartClause(*this) +
               HeldClauses(*this);
    return LineOf(true);
}

std::string RunRecord::WorkLine() const
{
    return LineOf(false);
}

std::string RunRecord::LineOf(bool withStart) const
{
    std::string line;
    switch (Outcome) {
    case Result::Refused:
        return RefusalLine(*this);
    case Result::Updated:
        line = "updated " + Shown(Target) + " from " + Shown(ShownUrl(Url)) +
               (Route.empty() ? "" : " " + Shown(Route)) + " (" + SizeInWords(Bytes) + ", " +
               OneDecimal(std::chrono::duration<double>(Took).count()) + " s); " + TriesClause(*this) +
               CheckClause(*this) + BackupClause(*this);
        break;
    case Result::Failed:
        // A run the stop ended where it found it failed at nothing, unless a failure came first.
        line = (StoppedBy.empty() || !Failure.empty() ? "update failed: " + Shown(Failure) + "; " : "") +
               TriesClause(*this) + (Route.empty() ? "" : Shown(Route) + "; ") + CheckClause(*this) +
               TargetClause(*this);
        break;
    }
    line = StopPrefix(*this, Outcome == Result::Updated) + line;
    if (withStart)
        line += "; " + StartClause(*this);
    if (LeftoversRemoved > 0)
        line += "; removed " + std::to_string(LeftoversRemoved) + " file" +
                (LeftoversRemoved == 1 ? "" : "s") + " left by earlier runs";
    return line + HeldClauses(*this);
}

} // namespace morvel

#pragma once

#include <memory>
#include <new>
#include <utility>

namespace morvel {

// Builds a form with reference pointing at its storage from before its constructor runs, so that code
// running during construction already sees it; reference is null again when construction fails.
template <class Form, class... Args> std::unique_ptr<Form> CreateForm(Form*& reference, Args&&... args)
{
    void* storage = ::operator new(sizeof(Form));
    reference = static_cast<Form*>(storage);
    try {
        return std::unique_ptr<Form>(new (storage) Form(std::forward<Args>(args)...));
    } catch (...) { // not swallowed: the reference is reset and the failure goes on to start-up
        reference = nullptr;
        ::operator delete(storage);
        throw;
    }
}

} // namespace morvel

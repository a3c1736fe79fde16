#pragma once
// Weak handles to delegates: a control never keeps its owner alive, and a handle
// whose target is gone reads as null.
//
//   class ViewLabelDelegate : public virtual ui::WeakTarget { ... };
//   ui::Weak<ViewLabelDelegate> delegateView;      // in the control
//   if (auto *d = delegateView.get()) d->ViewLabel_Clic_with_modifiers(tag, mods);
#include <memory>

namespace ui {

class WeakTarget {
public:
    WeakTarget() : token_(std::make_shared<char>(0)) {}
    WeakTarget(const WeakTarget &) : token_(std::make_shared<char>(0)) {}
    WeakTarget &operator=(const WeakTarget &) { return *this; }
    virtual ~WeakTarget() = default;
    std::weak_ptr<char> weak_token() const { return token_; }

private:
    std::shared_ptr<char> token_;
};

template <class T>
class Weak {
public:
    Weak() = default;
    Weak(T *p) : p_(p) {  // NOLINT: implicit from a pointer, like an assignment of the target
        if (p) token_ = static_cast<const WeakTarget *>(p)->weak_token();
    }
    T *get() const { return token_.expired() ? nullptr : p_; }
    explicit operator bool() const { return get() != nullptr; }
    T *operator->() const { return get(); }

private:
    T *p_ = nullptr;
    std::weak_ptr<char> token_;
};

}  // namespace ui

/*
 * Push and Pop on a fixed array. On overflow or underflow the hook, when set, receives the message
 * text and the stack is left unchanged.
 */
#include "topology/IndexStack.h"

#include "topology/Strings.h"

namespace topology {

void IndexStack::Push(int value) {
    if (IsFull()) {
        if (hook_) {
            hook_(text::kStackOverflow.text);
        }
        return;
    }
    values_[size_++] = value;
}

int IndexStack::Pop() {
    if (IsEmpty()) {
        if (hook_) {
            hook_(text::kStackEmpty.text);
        }
        return 0;
    }
    return values_[--size_];
}

} // namespace topology

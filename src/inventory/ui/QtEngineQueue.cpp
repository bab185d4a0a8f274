/*
 * Moves engine messages posted from any thread onto this object's thread and hands them to the
 * attached engine.
 */
#include "inventory/ui/QtEngineQueue.h"

namespace inventory::ui {

void QtEngineQueue::Post(const EngineMessage& message) {
    QMetaObject::invokeMethod(
        this, [this, message] { Deliver(message); }, Qt::QueuedConnection);
}

void QtEngineQueue::Deliver(const EngineMessage& message) {
    if (DiscoveryEngine* engine = engine_.load()) {
        engine->Handle(message);
        emit messageHandled();
    }
}

} // namespace inventory::ui

#pragma once
// The discovery engine's message queue on the Qt event loop: the worker threads post, and each
// message is handed to the engine on the UI thread, in order.

#include "inventory/DiscoveryEngine.h"

#include <QObject>

#include <atomic>

namespace inventory::ui {

class QtEngineQueue final : public QObject, public EngineQueue {
    Q_OBJECT
public:
    explicit QtEngineQueue(QObject* parent = nullptr) : QObject(parent) {}

    // Messages that arrive while no engine is attached are dropped.
    void Attach(DiscoveryEngine* engine) { engine_.store(engine); }
    void Post(const EngineMessage& message) override;

signals:
    // After the engine handled a message (the splash closes on the first one).
    void messageHandled();

private:
    void Deliver(const EngineMessage& message);
    std::atomic<DiscoveryEngine*> engine_{nullptr};
};

} // namespace inventory::ui

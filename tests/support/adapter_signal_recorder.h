// SignalRecorder: the nine signals of a vendor adapter, in the order they arrived, with their arguments.
// Lives on the main thread; signals the adapter emits on the SDK's threads arrive queued, so a test sees
// them while it runs the event loop (tandrel::test::runEventsUntil).
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <vector>

#include "wrapper/vendors/i_line_manufacturer_impl.h"

struct AdapterSignal {
    QString name;
    QVariantList args;
};

class SignalRecorder : public QObject {
    Q_OBJECT
public:
    explicit SignalRecorder(ILineManufacturerImpl* adapter);
    std::vector<AdapterSignal> Named(const QString& name) const;
    std::vector<AdapterSignal> m_signals;
};

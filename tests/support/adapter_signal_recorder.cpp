// SignalRecorder: one connection per signal, each appending its name and arguments.
#include "adapter_signal_recorder.h"

// Turns the adapter's signals into AdapterSignal entries through one shared lambda that appends to
// m_signals, so the vector's order is the order of delivery. The recorder is the context object of
// every connection: a signal emitted on another thread runs its slot on the recorder's thread, and
// m_signals needs no lock as long as it is read there. Named() filters that vector by signal name.
SignalRecorder::SignalRecorder(ILineManufacturerImpl* adapter) {
    auto add = [this](const char* name, QVariantList args) { m_signals.push_back({name, std::move(args)}); };
    connect(adapter, &ILineManufacturerImpl::SigInited, this, [add](bool ok) { add("SigInited", {ok}); });
    connect(adapter, &ILineManufacturerImpl::SigUnInited, this, [add] { add("SigUnInited", {}); });
    connect(adapter, &ILineManufacturerImpl::SigJoinedChannel, this, [add](bool ok, QString uid) {
        add("SigJoinedChannel", {ok, uid});
    });
    connect(adapter, &ILineManufacturerImpl::SigLeavedChannel, this,
            [add](bool ok) { add("SigLeavedChannel", {ok}); });
    connect(adapter, &ILineManufacturerImpl::SigAudioVolumeIndication, this, [add](QString uid, uint volume) {
        add("SigAudioVolumeIndication", {uid, volume});
    });
    connect(adapter, &ILineManufacturerImpl::SigMuteAudioDeviceResult, this,
            [add](bool isRecord, bool mute, bool ok) {
                add("SigMuteAudioDeviceResult", {isRecord, mute, ok});
            });
    connect(adapter, &ILineManufacturerImpl::SigRequestToken, this,
            [add](QString token) { add("SigRequestToken", {token}); });
    connect(adapter, &ILineManufacturerImpl::SigUserArrive, this,
            [add](qint64 uid) { add("SigUserArrive", {uid}); });
    connect(adapter, &ILineManufacturerImpl::SigUserLeave, this,
            [add](qint64 uid) { add("SigUserLeave", {uid}); });
}

// Copies the matches in order of arrival, so the result does not grow with later signals and its
// index is the occurrence: Named("SigUserArrive")[1] is the second arrival.
std::vector<AdapterSignal> SignalRecorder::Named(const QString& name) const {
    std::vector<AdapterSignal> found;
    for (const auto& s : m_signals) {
        if (s.name == name) {
            found.push_back(s);
        }
    }
    return found;
}

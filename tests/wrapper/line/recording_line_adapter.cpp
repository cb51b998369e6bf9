// RecordingLineAdapter: journals each vendor call as text. Main thread.
#include "recording_line_adapter.h"

#include "wrapper/vendors/vendor_registry.h"

namespace {
// Turns the calls made on a vendor adapter into text entries of the form tag, colon, call.
// RecordingVendor registers a factory under its name, and the adapters it makes append to the
// journal they were given, so entries from several adapters stand in the order the calls came. The
// capture-thread calls are also passed on to the base class.
QString Flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

RecordingLineAdapter::RecordingLineAdapter(const QString& tag, std::shared_ptr<QStringList> journal)
    : m_tag(tag), m_journal(std::move(journal)) {}

// Leaves an entry such as "rec-a#1:destroyed", so a test can see when an adapter ended relative to
// other calls.
RecordingLineAdapter::~RecordingLineAdapter() { Record(QStringLiteral("destroyed")); }

void RecordingLineAdapter::Record(const QString& call) { m_journal->append(m_tag + QLatin1Char(':') + call); }

void RecordingLineAdapter::SetVacAudioDevice(int type, const QString& device_id, const QString& device_name) {
    // The two strings go in through one arg() call, so a "%3" inside a device id stays as text and
    // is not filled with the name.
    Record(QStringLiteral("SetVacAudioDevice(%1,%2,%3)").arg(type).arg(device_id, device_name));
}

void RecordingLineAdapter::SetAudioDevice(int type, const QString& device_id, const QString& device_name) {
    Record(QStringLiteral("SetAudioDevice(%1,%2,%3)").arg(type).arg(device_id, device_name));
}

void RecordingLineAdapter::MuteAudioDevice(int type, bool muted) {
    Record(QStringLiteral("MuteAudioDevice(%1,%2)").arg(type).arg(Flag(muted)));
}

void RecordingLineAdapter::Init() { Record(QStringLiteral("Init")); }

void RecordingLineAdapter::UnInit() { Record(QStringLiteral("UnInit")); }

void RecordingLineAdapter::JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                                       const QString& uid) {
    Record(QStringLiteral("JoinChannel(%1,%2,%3,%4)").arg(token, channelId, uname, uid));
}

void RecordingLineAdapter::LeaveChannel() { Record(QStringLiteral("LeaveChannel")); }

void RecordingLineAdapter::SetUserRole(int role) { Record(QStringLiteral("SetUserRole(%1)").arg(role)); }

void RecordingLineAdapter::SetNewToken(const QString& token) {
    Record(QStringLiteral("SetNewToken(%1)").arg(token));
}

void RecordingLineAdapter::EnableAec(bool enabled) {
    Record(QStringLiteral("EnableAec(%1)").arg(Flag(enabled)));
}

void RecordingLineAdapter::EnableNs(bool enabled) {
    Record(QStringLiteral("EnableNs(%1)").arg(Flag(enabled)));
}

void RecordingLineAdapter::StartCaptureThread() {
    Record(QStringLiteral("StartCaptureThread"));
    // Runs after the entry is written, so the journal shows the call ahead of its effects.
    ILineManufacturerImpl::StartCaptureThread();
}

void RecordingLineAdapter::StopCaptureThread() {
    Record(QStringLiteral("StopCaptureThread"));
    ILineManufacturerImpl::StopCaptureThread();
}

RecordingVendor::RecordingVendor(const QString& name, std::shared_ptr<QStringList> journal) : m_name(name) {
    // Shared with the factory, which outlives this constructor; it is raised before use, so the
    // first adapter is "rec-a#1" and the next "rec-a#2".
    auto count = std::make_shared<int>(0);
    VendorRegistry::Instance().Register(name, [name, journal, count]() -> ILineManufacturerImpl* {
        return new RecordingLineAdapter(QStringLiteral("%1#%2").arg(name).arg(++*count), journal);
    });
}

// Takes the factory out of the global registry, so the name does not stay registered after the
// test.
RecordingVendor::~RecordingVendor() { VendorRegistry::Instance().Unregister(m_name); }

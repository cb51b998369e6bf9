// RecordingLineAdapter: a vendor adapter for tests that writes every call it receives into a
// journal shared with the test ("rec-a#1:Init"), so the journal outlives the adapter. Its signals
// are emitted by the test. Main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "wrapper/vendors/i_line_manufacturer_impl.h"

class RecordingLineAdapter : public ILineManufacturerImpl {
    Q_OBJECT
public:
    RecordingLineAdapter(const QString& tag, std::shared_ptr<QStringList> journal);
    ~RecordingLineAdapter() override;

    const QString& Tag() const { return m_tag; }

    void SetVacAudioDevice(int type, const QString& device_id, const QString& device_name) override;
    void SetAudioDevice(int type, const QString& device_id, const QString& device_name) override;
    void MuteAudioDevice(int type, bool muted) override;
    void Init() override;
    void UnInit() override;
    void JoinChannel(const QString& token, const QString& channelId, const QString& uname,
                     const QString& uid) override;
    void LeaveChannel() override;
    void SetUserRole(int role) override;
    void SetNewToken(const QString& token) override;
    void EnableAec(bool enabled) override;
    void EnableNs(bool enabled) override;
    void StartCaptureThread() override;
    void StopCaptureThread() override;

private:
    void Record(const QString& call);

    QString m_tag;
    std::shared_ptr<QStringList> m_journal;
};

// Registers `name` in the VendorRegistry with adapters tagged "name#1", "name#2", ... for as long
// as it exists.
class RecordingVendor {
public:
    RecordingVendor(const QString& name, std::shared_ptr<QStringList> journal);
    ~RecordingVendor();
    RecordingVendor(const RecordingVendor&) = delete;
    RecordingVendor& operator=(const RecordingVendor&) = delete;

private:
    QString m_name;
};

// ContextParameter: the values the studio sends with "SEND_CONTEXT_PARAMETER".
//
// One process-wide record, created empty on first use. Written only by the command executer and
// read by the line-configuration fetch and the vendor adapters, all on the main thread, so it takes
// no lock.
#pragma once

#include <QByteArray>
#include <QString>

class ContextParameter {
public:
    static ContextParameter& Instance();

    // Replaces every field at once; a value missing from the studio's message clears the field.
    void Replace(const ContextParameter& other) { *this = other; }

#define TANDREL_CONTEXT_FIELD(type, name)                   \
public:                                                     \
    const type& name() const { return m_##name; }           \
    void set_##name(const type& value) { m_##name = value; } \
                                                            \
private:                                                    \
    type m_##name;

    TANDREL_CONTEXT_FIELD(QString, host)
    TANDREL_CONTEXT_FIELD(QString, json_key_of_rcode)
    TANDREL_CONTEXT_FIELD(QString, json_key_of_data)
    TANDREL_CONTEXT_FIELD(QString, json_key_of_message)
    TANDREL_CONTEXT_FIELD(QString, qx_uuid)
    TANDREL_CONTEXT_FIELD(QString, local_host_name)
    TANDREL_CONTEXT_FIELD(QString, mac_address)
    TANDREL_CONTEXT_FIELD(QString, platform_name)
    TANDREL_CONTEXT_FIELD(QString, version)
    TANDREL_CONTEXT_FIELD(QString, version_number)
    TANDREL_CONTEXT_FIELD(QString, qx_appid)
    TANDREL_CONTEXT_FIELD(QString, qx_sub_appid)
    TANDREL_CONTEXT_FIELD(QString, accept_language)
    TANDREL_CONTEXT_FIELD(QString, nj_id)
    TANDREL_CONTEXT_FIELD(QString, token_name)
    TANDREL_CONTEXT_FIELD(QString, token_value)
    TANDREL_CONTEXT_FIELD(QString, qx_rtc_sdk_app_id)
    TANDREL_CONTEXT_FIELD(QString, qx_channel_stream_url)
    TANDREL_CONTEXT_FIELD(QByteArray, agora_app_id)
#undef TANDREL_CONTEXT_FIELD
};

// The request headers built from the studio's context values. Property: no line handed to
// libcurl holds CR, LF or NUL (libcurl would send the rest of a split line as a header of its
// own, or cut it at the NUL), and each is "name:value" with a non-empty name.
//
// Input: up to thirteen fields, each one length byte and that many bytes (UTF-8): token name,
// token value, the ten other header values in request order, the channel id.
#include <util/base.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wrapper/line/line_config_request.h"
#include "wrapper/shell/context_parameter.h"

namespace {

void Quiet(int, const char*, va_list, void*) {}

class Fields {
public:
    Fields(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    QString Next() {
        if (m_pos >= m_size) return {};
        const size_t announced = m_data[m_pos];
        ++m_pos;
        const size_t length = std::min(announced, m_size - m_pos);
        const QString field =
            QString::fromUtf8(reinterpret_cast<const char*>(m_data + m_pos), static_cast<int>(length));
        m_pos += length;
        return field;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    base_set_log_handler(&Quiet, nullptr);
    Fields fields(data, size);
    ContextParameter context;
    context.set_host(QStringLiteral("http://127.0.0.1:1/config"));
    context.set_token_name(fields.Next());
    context.set_token_value(fields.Next());
    context.set_qx_uuid(fields.Next());
    context.set_local_host_name(fields.Next());
    context.set_mac_address(fields.Next());
    context.set_platform_name(fields.Next());
    context.set_version(fields.Next());
    context.set_version_number(fields.Next());
    context.set_qx_appid(fields.Next());
    context.set_qx_sub_appid(fields.Next());
    context.set_accept_language(fields.Next());
    context.set_nj_id(fields.Next());
    const QString channelId = fields.Next();

    const LineConfigRequest request = LineConfigRequest::FromContext(context, channelId);
    if (request.HeaderLines().size() > 12) std::abort();
    for (const QByteArray& line : request.HeaderLines()) {
        // What libcurl sees is the C string: it must be the whole line.
        if (std::strlen(line.constData()) != static_cast<size_t>(line.size())) std::abort();
        if (line.contains('\r') || line.contains('\n')) std::abort();
        if (line.indexOf(':') <= 0) std::abort();
    }
    return 0;
}

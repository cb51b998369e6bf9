// The fixed-answer configuration stand-in: accept, read the request head, answer, close.
#include "line_config_stub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wrapper/shell/context_parameter.h"

namespace {

constexpr int kPollMs = 50;
constexpr int kRequestLimitBytes = 64 * 1024;

}  // namespace

LineConfigStub::LineConfigStub(const QByteArray& body) : m_body(body) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "config-stub");
        Serve();
    });
}

LineConfigStub::~LineConfigStub() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) ::close(m_listener);
}

QString LineConfigStub::Url() const { return QStringLiteral("http://127.0.0.1:%1/config").arg(m_port); }

QByteArray LineConfigStub::Answer(const QString& vendor) {
    return QStringLiteral(R"({"code":0,"msg":"ok","data":{"manufacturer":"%1","%1":{"appId":"app-%1"}}})")
        .arg(vendor)
        .toUtf8();
}

void LineConfigStub::PointContextHere() const {
    ContextParameter context;
    context.set_host(Url());
    context.set_json_key_of_rcode(QStringLiteral("code"));
    context.set_json_key_of_data(QStringLiteral("data"));
    context.set_json_key_of_message(QStringLiteral("msg"));
    ContextParameter::Instance().Replace(context);
}

void LineConfigStub::Serve() {
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
    while (!m_stop) {
        pollfd listening{m_listener, POLLIN, 0};
        if (::poll(&listening, 1, kPollMs) <= 0) continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        QByteArray request;
        while (!request.contains("\r\n\r\n") && request.size() < kRequestLimitBytes && !m_stop) {
            pollfd reading{connection, POLLIN, 0};
            if (::poll(&reading, 1, kPollMs) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::recv(connection, chunk, sizeof(chunk), 0);
            if (got <= 0) break;
            request.append(chunk, static_cast<int>(got));
        }
        ++m_requests;
        for (int sent = 0; sent < answer.size();) {
            const ssize_t n =
                ::send(connection, answer.constData() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<int>(n);
        }
        ::close(connection);
    }
}

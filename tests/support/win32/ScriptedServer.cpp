// The scripted server of a Windows test: run by the Linux host that started the test, which the test
// asks for what the server saw.
#include "tests/support/ScriptedServer.h"
#include "tests/support/ServerLink.h"
#include "tests/support/win32/HostLink.h"

namespace morvel::test {

// The server's port on the host, by which the host knows it.
class ScriptedServer::Server
{
  public:
    // Has the host start a server with this script; no certificate file means plain HTTP.
    static std::unique_ptr<Server> Start(std::vector<ScriptedResponse> script, std::string certificateFile,
                                         std::string keyFile, TlsVersions versions)
    {
        WireMessage request{"serve", std::move(certificateFile), std::move(keyFile),
                            NumberField(static_cast<std::int64_t>(versions))};
        AppendScript(request, script);
        return std::make_unique<Server>(
            static_cast<std::uint16_t>(NumberFrom(AskHost(request).at(0), "the server's port")));
    }

    explicit Server(std::uint16_t port) : port_(port) {}
    ~Server()
    {
        // A destructor cannot raise; a server the host could not stop goes when this process ends.
        try {
            AskHost({"stop", PortField()});
        } catch (const std::exception&) {
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string PortField() const { return NumberField(port_); }

  private:
    std::uint16_t port_;
};

ScriptedServer::ScriptedServer(std::vector<ScriptedResponse> script)
    : server_(Server::Start(std::move(script), "", "", TlsVersions::FromTls12))
{
}

ScriptedServer::ScriptedServer(std::vector<ScriptedResponse> script, const ServerCertificate& certificate,
                               TlsVersions versions)
    : server_(Server::Start(std::move(script), certificate.CertificateFile, certificate.KeyFile, versions)),
      tls_(true)
{
}

ScriptedServer::~ScriptedServer() = default;

std::uint16_t ScriptedServer::Port() const
{
    return server_->Port();
}

std::vector<RecordedRequest> ScriptedServer::Requests() const
{
    const auto reply = AskHost({"requests", server_->PortField()});
    std::vector<RecordedRequest> requests;
    for (std::size_t at = 0; at + 1 < reply.size(); at += 2)
        requests.push_back(RecordedRequest{
            static_cast<std::size_t>(NumberFrom(reply[at], "a request's connection")), reply[at + 1]});
    return requests;
}

std::vector<std::string> ScriptedServer::ConnectionBytes() const
{
    return AskHost({"connection-bytes", server_->PortField()});
}

std::size_t ScriptedServer::ConnectionCount() const
{
    return static_cast<std::size_t>(
        NumberFrom(AskHost({"connection-count", server_->PortField()}).at(0), "the connection count"));
}

bool ScriptedServer::WaitForClientClose(std::size_t index, std::chrono::milliseconds timeout) const
{
    return AskHost({"wait-for-client-close", server_->PortField(),
                    NumberField(static_cast<std::int64_t>(index)), NumberField(timeout.count())})
               .at(0) == "1";
}

} // namespace morvel::test

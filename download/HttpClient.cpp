#include "download/HttpClient.h"

#include <stdexcept>

namespace morvel {

struct HttpClient::State
{
};

HttpClient::HttpClient() : state_(std::make_unique<State>()) {}
HttpClient::~HttpClient() = default;

// Placeholder until the client is written: every GET fails.
void HttpClient::Get(const std::string& url, MemoryStream&)
{
    throw std::runtime_error("cannot fetch " + url + ": no HTTP client yet");
}

bool HttpClient::Connected() { return false; }
void HttpClient::Disconnect() {}
int HttpClient::ResponseCode() const { return -1; }

} // namespace morvel

/*
 * Sends one account request through libcurl and returns the status and body, or a readable
 * sentence. Each call makes its own easy handle and header list, owned by unique_ptrs so that
 * every early return frees them, and collect gathers the body into a Sink. The process-wide
 * library set-up runs once, guarded by call_once.
 */
#include "http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "corv/signin/account.hpp"

namespace corv::signin::http {
namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Headers = std::unique_ptr<curl_slist, ListFree>;

constexpr long kConnectTimeoutMs = 15000;

struct Sink {
  std::string body;
  bool too_large = false;
};

// Returning fewer bytes than were given makes libcurl abort the transfer. too_large records why,
// so no_reply_text can tell this case apart from other failures.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > kMostReplyBytes) {
    sink->too_large = true;
    return 0;  // stops the transfer
  }
  sink->body.append(data, n);
  return n;
}

// curl_slist_append returns the list's head, or null on failure, in which case the old list stays
// intact and owned. On success the old pointer is released and the returned head adopted, so the
// list is never freed twice.
bool add_header(Headers& headers, const std::string& line) {
  curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
  if (grown == nullptr) return false;
  (void)headers.release();  // the grown list holds it
  headers.reset(grown);
  return true;
}

std::string no_reply_text(CURLcode code, const Sink& sink, const std::string& site_name) {
  // CURLE_FILESIZE_EXCEEDED comes from CURLOPT_MAXFILESIZE_LARGE when the announced size is
  // already over the limit.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return "The account site sent an answer too large to read.";
  }
  if (code == CURLE_OPERATION_TIMEDOUT) return site_name + " took too long to answer.";
  return "Could not reach " + std::string(kSuiteDomain) + ".";
}

}  // namespace

std::expected<Reply, std::string> send(const Request& request) {
  // Once for the process, before any client: later calls may come from several threads.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy easy(curl_easy_init());
  if (!easy)
    return std::unexpected("Could not start a connection: the HTTP client could not be made");
  CURL* c = easy.get();
  Sink sink;
  Headers headers(nullptr);
  bool built = true;
  if (request.bearer)
    built = built && add_header(headers, "Authorization: Bearer " + *request.bearer);
  if (request.json_body) built = built && add_header(headers, "Content-Type: application/json");
  if (!built) return std::unexpected("Could not start a connection: out of memory");

  const long timeout_ms = static_cast<long>(request.timeout.count());
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Corvane/0.1.0");
  // The connection phase is capped at 15 seconds, or at the whole request's time-out when that is
  // shorter.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(kConnectTimeoutMs, timeout_ms));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  // A redirect is answered as it came: the bearer token never follows it anywhere.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Without signals, libcurl uses no SIGALRM for its time-outs, which matters when calls come from
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMostReplyBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.post) {
    // Given no body, the client would read one from standard input.
    const std::string& body = request.json_body ? *request.json_body : std::string();
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }

  const CURLcode code = curl_easy_perform(c);
  // Any HTTP status, 4xx and 5xx included, is returned as a Reply; only a failed transfer becomes
  // the sentence.
  if (code != CURLE_OK) return std::unexpected(no_reply_text(code, sink, request.site_name));
  Reply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(sink.body);
  return reply;
}

}  // namespace corv::signin::http

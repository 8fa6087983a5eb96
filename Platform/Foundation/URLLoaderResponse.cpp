// The response as curl hands it over: its status line and fields, the cookies it sets, and the
// redirects and challenges the delegate decides before the answer is taken.
#include <algorithm>
#include <vector>

#include "Foundation/HTTPCookie.h"
#include "Foundation/HTTPCookieStorage.h"
#include "Foundation/HTTPHeaderParsing.h"
#include "Foundation/URLCredentialStorage.h"
#include "Foundation/URLLoaderImpl.h"

namespace ns {

namespace loading {

namespace {

// Header lines ("Name: value\n" each), several fields of one name (in any case) joined with ", "
// under the first spelling.
Dictionary headerFields(std::string_view block) {
  // Fields are gathered in the order their names first appear. The reserve uses the newline count
  // plus one, which is at least the number of lines. Example: "Accept: a\naccept: b\n" yields one
  // field, "Accept", with the value "a, b".
  std::vector<std::pair<std::string, std::string>> joined;
  joined.reserve(static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n')) + 1);
  while (!block.empty()) {
    auto end = block.find('\n');
    std::string_view line = block.substr(0, end);
    // When no newline is left, the rest of the block is the last line, and the loop stops after
    // it.
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    auto colon = line.find(':');
    // A line without a colon is dropped instead of becoming a field without a name.
    if (colon == std::string_view::npos) continue;
    auto name = http::trimSpaces(line.substr(0, colon));
    auto value = http::trimSpaces(line.substr(colon + 1));
    // A linear search keeps the first spelling and the order of arrival; its cost grows with the
    // square of the field count.
    auto it = std::find_if(joined.begin(), joined.end(),
                           [&](const auto& e) { return http::equalsIgnoringCase(e.first, name); });
    if (it == joined.end())
      joined.emplace_back(std::string(name), std::string(value));
    else
      (it->second += ", ") += value;
  }
  // The Dictionary is built only after joining, so each entry is made once from its final value.
  std::vector<Dictionary::Entry> entries;
  entries.reserve(joined.size());
  for (auto& [name, value] : joined) entries.emplace_back(std::move(name), Value(std::move(value)));
  return Dictionary::fromEntries(std::move(entries));
}

}  // namespace

// Built at most once and kept, so every caller gets the same object. The request must have a URL,
// since it is dereferenced here.
const HTTPURLResponsePtr& ResponseSource::get() {
  if (!built)
    built = std::make_shared<HTTPURLResponse>()->initWithURL(*request->URL(), status, version,
                                                             headerFields(block));
  return built;
}

}  // namespace loading

using namespace loading;

// curl calls this once for every header line of every block, including each status line and the
// blank line that ends a block. Returning anything but length makes curl abort the transfer: 0 is
// how cancellation and a malformed status line stop it.
std::size_t URLLoader::Impl::onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Load& l = *static_cast<Load*>(user);
  std::size_t length = size * count;
  // Checked before touch, so a cancelled load does not renew its idle clock.
  if (l.connection->cancelled_.load()) return 0;
  l.touch();
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Each status line starts a new header block, so every field of the previous block is reset
  // here. This includes bodyLimit, which goes back to the request's bound even if a body length
  // rule lowered it for the last response.
  if (line.starts_with("HTTP/")) {
    ++l.headerBlocks;
    l.bodyBytes = 0;
    l.bodyLimit = l.request->maximumBodyLength();
    l.bodyHead.clear();
    l.headRuled = false;
    l.headAskedAt = 0;
    l.headerBlock.clear();
    l.setsCookies = false;
    l.discardBody = false;
    l.inflated = false;
    l.unknownEncoding = false;
    l.inflater.reset();
    // Read as curl itself reads it: any run of blanks before the three digits of the code.
    auto space = line.find_first_of(" \t");
    // With no blank in the line, space is npos: the whole line becomes the version and status
    // stays 0.
    l.version = std::string(line.substr(0, space));
    auto digits = line.find_first_not_of(" \t", space);
    l.status = 0;
    // Example: "HTTP/1.1  204 No Content" gives version "HTTP/1.1", digits at index 10 and status
    // 204; "HTTP/1.1 20x" leaves status at 0.
    if (space != std::string_view::npos && digits != std::string_view::npos && line.size() >= digits + 3 &&
        std::all_of(line.begin() + digits, line.begin() + digits + 3,
                    [](char c) { return c >= '0' && c <= '9'; }))
      l.status = std::strtol(std::string(line.substr(digits, 3)).c_str(), nullptr, 10);
  } else if (line.empty()) {
    // A status line without a code read as one would leave the body without a response.
    if (l.status < 100) {
      // Aborts the transfer by returning 0; malformedStatus lets the ending transfer be told apart
      // from other aborts.
      l.malformedStatus = true;
      return 0;
    }
    // Interim 1xx blocks such as 100 Continue end here without a response; only a final block is
    // handed on.
    if (l.status >= 200) URLLoader::shared().impl_->headersComplete(l);
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    auto name = http::trimSpaces(line.substr(0, colon));
    // Only noted here; the cookies are stored in headersComplete, once the response is built from
    // all its fields.
    if (http::equalsIgnoringCase(name, "Set-Cookie")) l.setsCookies = true;
    // Codings are tracked only for a bounded request, the only kind that offers compressed bodies.
    if (l.bodyLimit >= 0 && http::equalsIgnoringCase(name, "Content-Encoding")) {
      auto coding = http::trimSpaces(line.substr(colon + 1));
      // Example: "gzip" sets inflated; a later "gzip" or any "br" also sets unknownEncoding,
      // because the body would need two decoders or one the loader lacks.
      if (!http::equalsIgnoringCase(coding, "identity")) {
        // One coding of zlib's, once; a second Content-Encoding field stacks another.
        if (l.inflated ||
            !(http::equalsIgnoringCase(coding, "gzip") || http::equalsIgnoringCase(coding, "x-gzip") ||
              http::equalsIgnoringCase(coding, "deflate")))
          l.unknownEncoding = true;
        l.inflated = true;
      }
    }
    (l.headerBlock += line) += '\n';
  }
  // Only name-value lines are kept in headerBlock; the status line lives on in version and status.
  return length;
}

// Called once a final header block ends. An ordinary answer goes to the delegate, where its
// response object is built. A redirect, a 401, a response that sets cookies, or one that confirms
// a credential is built here instead, because the network thread acts on it.
void URLLoader::Impl::headersComplete(Load& l) {
  auto source = std::make_shared<ResponseSource>();
  source->request = l.request;
  source->status = l.status;
  source->version = l.version;
  source->block = std::move(l.headerBlock);
  // Reset after the move, so the next block starts from a known empty string.
  l.headerBlock = std::string();
  l.response = source;
  const bool redirect =
      l.status == 301 || l.status == 302 || l.status == 303 || l.status == 307 || l.status == 308;
  // A credential that was sent and not yet stored is saved once the server answers with anything
  // but 401.
  const bool storeCredential = l.credential && !l.credentialStored && l.credentialSpace && l.status != 401;
  if (!redirect && l.status != 401 && !l.setsCookies && !storeCredential) {
    send(l, l.connection->delivery([source](const URLConnectionPtr& c, URLConnectionDelegate& d) {
      d.connectionDidReceiveResponse(c, source->get());
    }));
    return;
  }

  const URL& url = *l.url();
  const HTTPURLResponsePtr& response = source->get();
  if (l.setsCookies && l.request->HTTPShouldHandleCookies()) {
    auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
    for (const auto& cookie : HTTPCookie::cookiesWithResponseHeaderFields(response->allHeaderFields(), url))
      storage->setCookie(cookie);
  }

  // curl answers a digest challenge itself when it has the credential: that first 401 is not ours.
  if (l.status == 401 && l.digestSent && l.headerBlocks == 1) {
    // That 401's body is thrown away and nothing is delivered; the next block of the same transfer
    // is the real answer.
    l.discardBody = true;
    return;
  }

  if (redirect) {
    // Resolved here: curl knows the target only after the headers have been handed over.
    if (auto location = response->valueForHTTPHeaderField("Location")) {
      // Resolved against the current URL, so relative targets work. A missing or unparsable
      // Location falls through, and the 3xx is delivered as the final answer.
      if (auto target = URL::URLWithString(*location, url)) {
        l.hold = Load::Hold::Redirect;
        l.redirectTarget = target->absoluteString();
        // The hop number queued with the connection identifies this transfer, so a decision for an
        // older one can be told apart.
        decisions.emplace_back(l.connection.get(), l.hop);
        return;
      }
    }
  }
  if (l.status == 401) {
    if (auto challenge = response->valueForHTTPHeaderField("WWW-Authenticate")) {
      auto field = http::trimSpaces(*challenge);
      // Example: "Digest realm=\"x\"" gives scheme "digest" and realm "x". Any other scheme leaves
      // method null, and the 401 is delivered as the answer.
      std::string scheme = http::asciiLowercase(field.substr(0, field.find_first_of(" \t;")));
      std::string realm = http::challengeParameter(field, "realm").value_or("");
      const char* method = scheme == "basic"    ? kURLAuthenticationMethodHTTPBasic
                           : scheme == "digest" ? kURLAuthenticationMethodHTTPDigest
                                                : nullptr;
      if (method) {
        std::string urlScheme = http::asciiLowercase(*url.scheme());
        // A URL without a port gets 80, or 443 for https.
        int port = url.port().value_or(urlScheme == "https" ? 443 : 80);
        l.challengeSpace = std::make_shared<URLProtectionSpace>()->initWithHost(
            http::asciiLowercase(url.host()), port, urlScheme, realm, method);
        l.hold = Load::Hold::Challenge;
        decisions.emplace_back(l.connection.get(), l.hop);
        return;
      }
    }
  }
  // The final answer of this load.
  if (storeCredential) {
    l.credentialStored = true;
    URLCredentialStorage::sharedCredentialStorage()->setCredential(l.credential, *l.credentialSpace);
  }
  send(l, l.connection->delivery([response](const URLConnectionPtr& c, URLConnectionDelegate& d) {
    d.connectionDidReceiveResponse(c, response);
  }));
}

// Marks the hold as asked, so it is asked once. A redirect has its proposed request put to the
// delegate. A challenge has its credential put to the delegate, with the connection as the
// challenge's sender.
void URLLoader::Impl::askDecision(Load& l) {
  l.decisionAsked = true;
  std::uint64_t hop = l.hop;
  std::weak_ptr<URLConnection> weak = l.connection;
  if (l.hold == Load::Hold::Redirect) {
    // Once redirects has reached kMaxRedirects (16), the load fails instead of asking.
    if (l.redirects >= kMaxRedirects) {
      finishWithError(l, urlError(URLError::HTTPTooManyRedirects, l.url(), "too many HTTP redirects"));
      return;
    }
    // redirectTarget was stored as an absolute string, so it parses without a base URL.
    auto target = URL::URLWithString(l.redirectTarget);
    auto proposed = l.request->copy();
    const URL& from = *l.url();
    proposed->setURL(target);
    const std::string& method = l.request->HTTPMethod();
    // 303 turns every method but HEAD into GET, while 301 and 302 only turn POST into GET. 307 and
    // 308 keep the method and body: a PUT answered with 302 stays a PUT with its body.
    bool toGet =
        (l.status == 303 && method != "HEAD") || ((l.status == 301 || l.status == 302) && method == "POST");
    if (toGet) {
      proposed->setHTTPMethod("GET");
      proposed->setHTTPBody(std::nullopt);
      proposed->setHTTPBodyStream(nullptr);
      proposed->setValueForHTTPHeaderField(std::nullopt, "Content-Type");
      proposed->setValueForHTTPHeaderField(std::nullopt, "Content-Length");
    }
    // The origin is the host (in any case), the port as written and the scheme, so "h" and "h:80"
    // count as different.
    bool sameOrigin = http::equalsIgnoringCase(from.host(), target->host()) &&
                      from.port() == target->port() &&
                      http::equalsIgnoringCase(from.scheme().value_or(""), target->scheme().value_or(""));
    // The old origin's Authorization and Cookie fields are not carried to a new origin.
    if (!sameOrigin) {
      proposed->setValueForHTTPHeaderField(std::nullopt, "Authorization");
      proposed->setValueForHTTPHeaderField(std::nullopt, "Cookie");
    }
    auto response = l.response->get();
    send(l, l.connection->delivery([proposed, response, weak, hop](const URLConnectionPtr& c,
                                                                   URLConnectionDelegate& d) {
      // The weak pointer and hop let answerRedirect ignore an answer for a connection that has
      // gone or moved on.
      URLLoader::shared().answerRedirect(weak, hop, d.connectionWillSendRequest(c, proposed, response));
    }));
    return;
  }
  // operator[] records 0 for a space not seen before. A first challenge proposes the stored
  // default credential; a repeated one proposes the credential last tried.
  int failures = l.failures[l.challengeSpace->key()];
  URLCredentialPtr proposed =
      failures == 0 ? URLCredentialStorage::sharedCredentialStorage()->defaultCredentialForProtectionSpace(
                          *l.challengeSpace)
                    : l.credential;
  auto challenge = std::make_shared<URLAuthenticationChallenge>()->initWithProtectionSpace(
      l.challengeSpace, proposed, failures, l.response->get(), nullptr,
      std::static_pointer_cast<URLAuthenticationChallengeSender>(l.connection));
  // Recorded with the hop, so the delegate's answer can be matched to this challenge.
  l.connection->setPendingChallenge(challenge.get(), hop);
  send(l, l.connection->delivery([challenge](const URLConnectionPtr& c, URLConnectionDelegate& d) {
    // A delegate that declines the protection space gets the default handling.
    if (d.connectionCanAuthenticateAgainstProtectionSpace(c, challenge->protectionSpace()))
      d.connectionDidReceiveAuthenticationChallenge(c, challenge);
    else
      c->performDefaultHandlingForAuthenticationChallenge(*challenge);
  }));
}

// Delivers a held redirect or challenge response as the load's answer, then its held body.
void URLLoader::Impl::deliverHeldResponse(Load& l) {
  l.hold = Load::Hold::None;
  auto response = l.response->get();
  send(l, l.connection->delivery([response](const URLConnectionPtr& c, URLConnectionDelegate& d) {
    d.connectionDidReceiveResponse(c, response);
  }));
  auto heldLength = static_cast<std::int64_t>(l.held.length());
  // Example: with bodyLimit 500000 and 600000 bytes held, the load fails, reporting 500000; an
  // unbounded load whose held body was cut reports kHoldLimit.
  if (l.heldCut || (l.bodyLimit >= 0 && heldLength > l.bodyLimit)) {
    l.held = Data();
    std::int64_t limit = l.bodyLimit >= 0 ? std::min<std::int64_t>(l.bodyLimit, kHoldLimit) : kHoldLimit;
    finishWithError(l,
                    responseLengthExceededError(l.url() ? l.url()->absoluteString() : std::string(), limit));
    return;
  }
  // The held bytes are the start of the body its bound counts.
  l.bodyBytes = heldLength;
  // The held bytes join the pending delivery.
  l.pending = std::move(l.held);
  l.held = Data();
  // The transfer already ended, so the held bytes are the whole body.
  if (l.done) {
    finishSuccess(l);
    return;
  }
  flush(l);
  // The transfer paused while the response was held now runs again.
  if (l.holdPaused) {
    l.holdPaused = false;
    updatePause(l);
  }
}

}  // namespace ns

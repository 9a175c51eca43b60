#include "client/dwave/ocean_credentials.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace tessel::client::dwave {

std::string SaltedSha256Hex(const std::string &text, const std::string &salt) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) throw std::runtime_error("openssl context create failed");
  if (EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("openssl digest init failed");
  if (EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1)
    throw std::runtime_error("openssl digest update failed");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw std::runtime_error("openssl digest final failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

std::pair<std::optional<std::string>, std::optional<std::string>> ResolveCredentials(
    const std::optional<std::string> &token, const std::optional<std::string> &url) {
  using S = OceanProxySettings;
  const std::size_t prefix = std::strlen(S::kTokenPrefix);
  if (token && token->size() == S::kTokenLength && token->compare(0, prefix, S::kTokenPrefix) == 0) {
    std::optional<std::string> endpoint = url;
    if (url && *url == S::kDefaultEndpoint) endpoint = std::string(S::kProxyEndpoint);
    return {SaltedSha256Hex(*token, S::kSalt), std::move(endpoint)};
  }
  return {token, url};
}

}  // namespace tessel::client::dwave

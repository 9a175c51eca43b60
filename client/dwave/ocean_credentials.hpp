// The credentials the Ocean packages receive.
//
// Tokens issued by the maker (38 bytes beginning with the maker's prefix) do
// not go to D-Wave as they are: the packages receive the token's salted
// SHA-256 digest, and the default D-Wave endpoint is replaced by the maker's
// proxy, which knows the digests of the tokens it issued. Every other token
// and endpoint passes unchanged. Every Ocean object the clients build gets
// its token and endpoint from ResolveCredentials.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace tessel::client::dwave {

// Settings of the maker's proxy route.
struct OceanProxySettings {
  static constexpr const char *kTokenPrefix = "QVDW1-";
  static constexpr std::size_t kTokenLength = 38;
  static constexpr const char *kSalt = "4f6b1c9e2d87a05b3e914c62f0d8a7b5c13e9f46a2d0b87c5e1f39a64d2c08b7";
  static constexpr const char *kProxyEndpoint = "https://quorvel.com/api/dwave";
  static constexpr const char *kDefaultEndpoint = "https://cloud.dwavesys.com/sapi";
};

// (token, endpoint) as the Ocean packages receive them.
std::pair<std::optional<std::string>, std::optional<std::string>> ResolveCredentials(
    const std::optional<std::string> &token, const std::optional<std::string> &url);

// The lowercase hexadecimal SHA-256 digest of salt followed by text. Throws
// std::runtime_error "openssl ... failed" when a digest step fails.
std::string SaltedSha256Hex(const std::string &text, const std::string &salt);

}  // namespace tessel::client::dwave

/*
 * Turns a user name and password into 32 hex characters through OpenSSL's EVP interface, assigning
 * out only after the hash has succeeded.
 */
#include "net/login_digest.h"

#include <openssl/evp.h>

#include <cstdio>

namespace brx {

bool makeDigest(const std::string& user, const std::string& password, std::string& out) {
  if (user.size() >= kCredentialLimit || password.size() >= kCredentialLimit) return false;
  std::string text = user;
  for (char& c : text) {
    // Only a to z change, independent of the locale, and the password is appended afterwards with
    // its case kept.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  text += password;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  if (EVP_Digest(text.data(), text.size(), md, &mdLength, EVP_md5(), nullptr) != 1 || mdLength != 16) return false;
  // Each snprintf writes two digits and a terminator that the next one overwrites; the last
  // terminator needs the 33rd byte.
  char hex[33];
  for (unsigned i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  out.assign(hex, 32);
  return true;
}

}  // namespace brx

// Stored config.ini values made independently of the program: RFC 3394 key wrap with the
// default initial value, computed here over OpenSSL's AES-128 block cipher.
#pragma once

#include <array>
#include <string>

using Key16 = std::array<unsigned char, 16>;

// The page key the program uses when config.ini names none ("QiraWebTvAdPop16").
Key16 DefaultPageKey();
Key16 KeyFromHex(const std::string& hex);

// The wrap of plain, filled up with zero bytes to whole 8-byte blocks (at least one), as
// hexadecimal text (uppercase unless lower is set).
std::string WrapHex(const Key16& key, const std::string& plain, bool lower = false);

// The same by OpenSSL's own key-wrap cipher (n >= 2 only), to check WrapHex against.
std::string OpenSslWrapHex(const Key16& key, const std::string& plain);

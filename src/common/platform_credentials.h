// The recognition platform's key pairs, and the program's own built-in pair and token: the program
// falls back on them when 配置.ini holds none of the user's, and the local service accepts them so
// that the program works against it out of the box.
#pragma once

#include <string>

namespace qw {

struct KeyPair {
  std::string api_key;
  std::string secret_key;
};

namespace platform {

inline constexpr char kBuiltInAccessToken[] =
    "25.c7e1d0f4a9b3c8e2d6f1a0b5c4e7d913.1728017.1609871234.731864-20231507";
inline constexpr char kBuiltInApiKey[] = "Qe7rTb2WkLpZ8sHd4MnYc3Fa";
inline constexpr char kBuiltInSecretKey[] = "Wq4eRz8uNm2kJd7sLa9fGh3pXc6vBn1T";

}  // namespace platform
}  // namespace qw

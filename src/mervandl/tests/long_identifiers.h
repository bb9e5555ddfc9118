#pragma once
// Identifiers of 10^2 ... 10^6 characters for the lookup by identifier: runs of
// digits (with and without a trailing non-digit or address tail), separators,
// hexadecimal groups and random bytes. None names a camera of the test worlds.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ovk::test {

struct LongIdentifier {
    std::string kind;
    std::string text;
};

inline std::vector<LongIdentifier> long_identifiers()
{
    std::vector<LongIdentifier> out;
    std::mt19937 rng(20261228);
    std::uniform_int_distribution<int> byte(1, 255); // a C string holds no NUL
    for (size_t n = 100; n <= 1000000; n *= 10) {
        const std::string size = std::to_string(n);
        out.push_back({"digits " + size, std::string(n, '7')});
        out.push_back({"digits then x " + size, std::string(n - 1, '1') + "x"});
        out.push_back({"digits then .1.1.1 " + size, std::string(n - 6, '9') + ".1.1.1"});
        out.push_back({"digits and dots " + size, [&] {
                           std::string s;
                           while (s.size() < n)
                               s += "1.";
                           s.resize(n, '1');
                           return s;
                       }()});
        out.push_back({"separators " + size, std::string(n, '.')});
        out.push_back({"hex groups " + size, [&] {
                           std::string s;
                           while (s.size() < n)
                               s += "ab:";
                           s.resize(n, 'F');
                           return s;
                       }()});
        out.push_back({"random bytes " + size, [&] {
                           std::string s(n, ' ');
                           for (auto& c : s)
                               c = static_cast<char>(byte(rng));
                           return s;
                       }()});
    }
    return out;
}

} // namespace ovk::test

/*
 * Matches file names against Windows-style masks with an iterative glob that folds only ASCII
 * letters to lower case; MatchesMaskList splits a ";" list and tries each non-empty mask in turn.
 */
#include "platform/base/Masks.h"

#include "platform/base/SysUtils.h"

#include <vector>

static char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool MatchesMask(const std::string& name, const std::string& mask)
{
    if (mask == "*.*" || mask == "*")
        return true;
    // Iterative glob with one back-tracking point per "*": linear enough for any name.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && fold(mask[m]) == fold(name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            // On a "*" the mask and name positions are saved; a later mismatch returns there and
            // lets the star take one more name character. Example: "a*c" against "abbc" retries
            // from n=2, then n=3, then matches.
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" accepts "ab".
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

bool MatchesMaskList(const std::string& name, const std::string& masks)
{
    for (const auto& one : SplitString(masks, ';'))
        if (!one.empty() && MatchesMask(name, one))
            return true;
    return false;
}

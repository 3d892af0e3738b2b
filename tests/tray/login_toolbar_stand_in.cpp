// Stands in for the toolbar's hash library: "GetUserHash" answers a text made
// from its inputs, so a test can tell its hash from the built-in one, and
// fails for the user "fail".
#include <cstddef>
#include <string>

extern "C" __attribute__((visibility("default"))) int GetUserHash(char16_t* user, char16_t* password,
                                                                  char16_t* hash, int capacity) {
    const std::u16string name(user);
    if (name == u"fail") return 1;
    const std::u16string text = u"toolbar:" + name + u":" + std::u16string(password);
    if (capacity <= 0 || text.size() >= static_cast<std::size_t>(capacity)) return 2;
    text.copy(hash, text.size());
    hash[text.size()] = 0;
    return 0;
}

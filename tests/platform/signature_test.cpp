// The signature check on fixed vectors made with `openssl dgst -sha256 -sign`, so that the same
// table runs against OpenSSL here and against BCrypt under Wine.
#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns pairs of hex digits into bytes: "3059" becomes 0x30 and 0x59. The condition i + 1 < size
// drops a last unpaired digit, and std::stoi throws if a pair does not start with a hex digit.
std::string bytes(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The key that made kSignature; the rows that alter a key start from this one.
const std::string kKey = bytes("3059301306072a8648ce3d020106082a8648ce3d03010703420004d83c7eed93f7c2932973a3489e98"
                               "2b45df1ee5237a42b9dae23ef8f3e0801808178f61cf032c6894cea398d5f6ec663d255f79c156c9525d"
                               "7e19a64d74dca5b6");
// A well-formed key that did not make kSignature, so the other_key row fails on the signature and
// not on reading the key.
const std::string kOtherKey = bytes("3059301306072a8648ce3d020106082a8648ce3d03010703420004ecb738474e262c23ffbfce2dddec"
                                    "0456a400677e35434e1354aebafd5cf67b9891dd5c24a0d991699ddf229b530849157d02ec03d04bfb"
                                    "f744d3d864dce6f7d1");
const std::string kP384Key = bytes("3076301006072a8648ce3d020106052b8104002203620004abdcfed5e9c4a547c0c9b2e6661c2a13e7"
                                   "4e0bc769fea2a779008ff5f835f6ffa4dca241919e0fb96e64af4f8e3dc7de62b22d232fda42334273"
                                   "eaa6eb5ea8aaf99fbae27f1a1ad1d0e5ed57979e3e4a47b17d755c817652099f38be52699089");
// In UTF-8 the second letter takes two bytes, so index 3 is the first "e"; flipping its lowest bit
// turns 0x65 into 0x64, a "d".
const std::string kMessage = "Překlady od VORTANA";
// By kKey; its s has the leading zero byte of a positive integer whose top bit is set.
const std::string kSignature = bytes("3045022063734e07cfb3d11146bec347b30a5aa3c910f11641825c7c1268dc5f840fddb0022100a2e"
                                     "07f9208f5e3d8c7639c3d581cabb24b2679e402706d2bd092bd5620273905");
// The same message by the P-384 key.
const std::string kP384Signature = bytes("306402306155621dd66883ef1460fecc2fb1ccf376b9c4bbd1c7ec3618457078f6adaa91a2b57"
                                         "95f6b7f94e9895a0b8f9efb1b96023005f3a762d5e9f07f36a343649c78e12308b294164bcc"
                                         "e2296e5d7ac6ffdbb5515439c0ca820bf4bed2be304a01508ca4");

// Works on its own copy, so the shared constants stay as they are. It changes one bit of the byte
// at the given index, which must be below the text's size.
std::string flipped(std::string text, std::size_t at)
{
    text[at] = static_cast<char>(text[at] ^ 0x01);
    return text;
}

// One call of the check: key, message and signature are raw bytes that may contain zeros, which is
// why they are std::string and not C strings.
struct Case {
    const char *name;
    std::string key;
    std::string message;
    std::string signature;
    bool valid;
};

class SignatureCheck : public ::testing::TestWithParam<Case>
{
};

// Malformed keys and signatures must give a plain false like a wrong signature does, since a
// thrown exception would fail the test too.
TEST_P(SignatureCheck, AcceptsOnlyTheSignatureOfTheMessageByTheKey)
{
    const Case &c = GetParam();
    EXPECT_EQ(platform::verify_p256_signature(c.key, c.message, c.signature), c.valid);
}

// The first row is the only valid one. Each row after it, up to key_empty, changes just one of
// key, message or signature, so a wrong acceptance points at one check. The added zero byte is
// written as std::string(1, '\0') because appending the literal "\0" would add nothing. The names
// use only letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Signature, SignatureCheck,
    ::testing::Values(Case { "made_by_openssl", kKey, kMessage, kSignature, true },
        Case { "message_byte_changed", kKey, flipped(kMessage, 3), kSignature, false },
        Case { "message_longer", kKey, kMessage + "\n", kSignature, false },
        Case { "message_empty", kKey, "", kSignature, false },
        Case { "r_changed", kKey, kMessage, flipped(kSignature, 10), false },
        Case { "s_changed", kKey, kMessage, flipped(kSignature, 60), false },
        Case { "signature_trailing_byte", kKey, kMessage, kSignature + std::string(1, '\0'), false },
        Case { "signature_cut", kKey, kMessage, kSignature.substr(0, kSignature.size() - 1), false },
        Case { "signature_length_byte_wrong", kKey, kMessage, flipped(kSignature, 1), false },
        Case { "signature_empty", kKey, kMessage, "", false },
        Case { "other_key", kOtherKey, kMessage, kSignature, false },
        Case { "key_cut", kKey.substr(0, kKey.size() - 1), kMessage, kSignature, false },
        Case { "key_trailing_byte", kKey + std::string(1, '\0'), kMessage, kSignature, false },
        Case { "key_point_changed", flipped(kKey, 40), kMessage, kSignature, false },
        Case { "key_empty", "", kMessage, kSignature, false },
        // A valid signature, but by a key of another curve: only P-256 is trusted.
        Case { "p384_key", kP384Key, kMessage, kP384Signature, false }),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

/*
 * Checks the device API messages both ways, by what they serialise to and by how they parse. A
 * table pairs a message's text form with a function that builds the same message through the
 * generated setters; protoc encodes the text in a process of its own, the test serialises the
 * built message, and the two results are compared as hex. Two further tests work without protoc,
 * one on short encodings written out by hand, the other on empty, out-of-range and binary input.
 */
#include "protobuf/interferencemitigation.pb.h"
#include "protobuf/support.pb.h"
#include "protobuf/updatefirmware.pb.h"

#include "support/TempDir.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace api = device::api;

namespace {

std::string SchemaDir() {
    return std::string(VX_SOURCE_DIR) + "/source/protobuf";
}

// The encoding of the text-format message by the protobuf compiler's own encoder.
std::string ProtocEncode(const std::string& type, const std::string& schema, const std::string& text) {
    // The text goes through a file because it holds quotes and backslashes that a shell would
    // interpret on the command line. The folder has to live until RunCommand returns, as the shell
    // opens the file by its path.
    vxtest::TempDir dir;
    dir.Write("message.txt", text);
    int status = -1;
    std::string encoded = vxtest::RunCommand("protoc --encode=device.api." + type + " -I " + SchemaDir() +
                                                 " " + schema + " < " + dir.File("message.txt"),
                                             &status);
    // An ASSERT macro returns without a value, so it cannot stand in a function that returns a
    // string. After a failure here the caller still compares whatever came back.
    EXPECT_EQ(status, 0) << type;
    return encoded;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable has to be unsigned: where char is signed, 0xff would be -1 and the shift
    // would index before the start of digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(DeviceApiMessages, EncodingsAgreeWithTheProtobufCompiler) {
    struct Case {
        std::string type, schema, text;
        // Returns the base class, so that one table can hold builders of different message types.
        // What a builder sets and what the row's text says must be changed together.
        std::function<std::unique_ptr<google::protobuf::Message>()> build;
    };
    const Case cases[] = {
        {"UpdateFirmwareCheck", "updatefirmware.proto",
         "result: UNKNOWN_ERROR new_firmware_version: \"2.1.0\"",
         [] {
             auto m = std::make_unique<api::UpdateFirmwareCheck>();
             m->set_result(api::UpdateFirmwareCheck::UNKNOWN_ERROR);
             m->set_new_firmware_version("2.1.0");
             return m;
         }},
        {"UpdateFirmwareCheck", "updatefirmware.proto", "",
         [] { return std::make_unique<api::UpdateFirmwareCheck>(); }},
        {"UpdateFirmwareStart", "updatefirmware.proto", "result: UPDATE_NOT_AVAILABLE",
         [] {
             auto m = std::make_unique<api::UpdateFirmwareStart>();
             m->set_result(api::UpdateFirmwareStart::UPDATE_NOT_AVAILABLE);
             return m;
         }},
        {"InterferenceMitigationProfileGet", "interferencemitigation.proto",
         "selected_profile: \"VDSL-17a\" supported_profiles: \"off\" supported_profiles: \"VDSL-17a\" "
         "supported_profiles: \"\xc3\xbc\"",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationProfileGet>();
             m->set_selected_profile("VDSL-17a");
             m->add_supported_profiles("off");
             m->add_supported_profiles("VDSL-17a");
             m->add_supported_profiles("\xc3\xbc");
             return m;
         }},
        {"InterferenceMitigationProfileSet", "interferencemitigation.proto", "selected_profile: \"p1\"",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationProfileSet>();
             m->set_selected_profile("p1");
             return m;
         }},
        {"InterferenceMitigationProfileSetResponse", "interferencemitigation.proto", "result: BAD_PROFILE",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationProfileSetResponse>();
             m->set_result(api::InterferenceMitigationProfileSetResponse::BAD_PROFILE);
             return m;
         }},
        {"InterferenceMitigationSettingsGet", "interferencemitigation.proto",
         "mode: STATIC_PROFILE selected_profile: \"b\" supported_profiles: \"a\" supported_profiles: \"b\"",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationSettingsGet>();
             m->set_mode(api::STATIC_PROFILE);
             m->set_selected_profile("b");
             m->add_supported_profiles("a");
             m->add_supported_profiles("b");
             return m;
         }},
        {"InterferenceMitigationSettingsSet", "interferencemitigation.proto", "mode: AUTOMATIC_MITIGATION",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationSettingsSet>();
             m->set_mode(api::AUTOMATIC_MITIGATION);
             return m;
         }},
        {"InterferenceMitigationSettingsSet", "interferencemitigation.proto",
         "mode: UNDEFINED selected_profile: \"\"",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationSettingsSet>();
             // UNDEFINED is the default mode, so naming it in the text and setting it here must
             // add no bytes on either side.
             m->set_mode(api::UNDEFINED);
             m->set_selected_profile("");
             return m;
         }},
        {"InterferenceMitigationSettingsSetResponse", "interferencemitigation.proto", "result: UNKNOWN_ERROR",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationSettingsSetResponse>();
             m->set_result(api::InterferenceMitigationSettingsSetResponse::UNKNOWN_ERROR);
             return m;
         }},
        {"InterferenceMitigationActiveApproach", "interferencemitigation.proto", "active_approach: COGNITIVE",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationActiveApproach>();
             m->set_active_approach(api::InterferenceMitigationActiveApproach::COGNITIVE);
             return m;
         }},
        {"InterferenceMitigationLogicalApproachStatus", "interferencemitigation.proto",
         "status: MEASUREMENT_ONGOING coordinator: true status_code: \"s1\" last_error_code: \"e2\"",
         [] {
             auto m = std::make_unique<api::InterferenceMitigationLogicalApproachStatus>();
             m->set_status(api::InterferenceMitigationLogicalApproachStatus::MEASUREMENT_ONGOING);
             m->set_coordinator(true);
             m->set_status_code("s1");
             m->set_last_error_code("e2");
             return m;
         }},
        {"SupportInfoDumpResponse", "support.proto",
         "result: SUCCESS info { items { label: \"pib\" content: \"\\000\\377\\001\" } "
         "items { label: \"configlayer\" content: \"cfg\" } }",
         [] {
             // The result is left unset although the text names SUCCESS: the two encodings can
             // agree only while SUCCESS is the default, which is not written.
             auto m = std::make_unique<api::SupportInfoDumpResponse>();
             auto* pib = m->mutable_info()->add_items();
             pib->set_label("pib");
             // The length is passed because the content starts with a zero byte, at which a plain
             // C string would end. The text writes the same three bytes as octal escapes.
             pib->set_content(std::string("\0\xff\x01", 3));
             auto* cfg = m->mutable_info()->add_items();
             cfg->set_label("configlayer");
             cfg->set_content("cfg");
             return m;
         }},
        {"SupportInfoDumpResponse", "support.proto", "result: UNKNOWN_ERROR info { }",
         [] {
             auto m = std::make_unique<api::SupportInfoDumpResponse>();
             m->set_result(api::SupportInfoDumpResponse::UNKNOWN_ERROR);
             m->mutable_info(); // set, though empty: still written
             return m;
         }},
    };
    for (const auto& c : cases) {
        std::string ours;
        // A message that cannot be serialised ends the whole test, while a mismatch below is
        // recorded and the remaining rows still run.
        ASSERT_TRUE(c.build()->SerializeToString(&ours)) << c.type;
        EXPECT_EQ(Hex(ours), Hex(ProtocEncode(c.type, c.schema, c.text)))
            << c.type << " { " << c.text << " }";
    }
}

// Fixed bytes catch what the comparison with protoc cannot: a field number changed in both the
// schema and the generated code would alter both encodings alike and still pass there.
TEST(DeviceApiMessages, KnownEncodings) {
    api::UpdateFirmwareCheck check;
    check.set_result(api::UpdateFirmwareCheck::UNKNOWN_ERROR);
    // 0x08 is the tag of field 1 as a varint (1 << 3 | 0). ff 01 carries seven bits a byte, lowest
    // first: 0x7f + (1 << 7) = 255, the number of UNKNOWN_ERROR.
    EXPECT_EQ(Hex(check.SerializeAsString()), "08ff01");

    api::SupportInfoDumpResponse response;
    // Calling the mutable accessor is enough to mark the submessage as present. It is written as
    // tag 0x1a (field 3, length-delimited: 3 << 3 | 2) and length 0.
    response.mutable_info();
    EXPECT_EQ(Hex(response.SerializeAsString()), "1a00");

    api::InterferenceMitigationSettingsSet set;
    set.set_mode(api::UNDEFINED);
    EXPECT_TRUE(set.SerializeAsString().empty());
}

TEST(DeviceApiMessages, ParsingEdgeCases) {
    // An empty body: every field at its default.
    api::InterferenceMitigationProfileSetResponse setResponse;
    ASSERT_TRUE(setResponse.ParseFromString(""));
    EXPECT_EQ(setResponse.result(), api::InterferenceMitigationProfileSetResponse::SUCCESS);
    api::UpdateFirmwareCheck check;
    ASSERT_TRUE(check.ParseFromString(""));
    EXPECT_EQ(check.result(), api::UpdateFirmwareCheck::UPDATE_AVAILABLE);
    EXPECT_TRUE(check.new_firmware_version().empty());
    api::SupportInfoDumpResponse dump;
    ASSERT_TRUE(dump.ParseFromString(""));
    EXPECT_FALSE(dump.has_info());
    // Reading info() while it is absent is allowed: it returns a default instance and does not
    // make has_info() true.
    EXPECT_EQ(dump.info().items_size(), 0);

    // A result outside the declared values is kept as its number.
    api::InterferenceMitigationSettingsSetResponse settingsResponse;
    ASSERT_TRUE(settingsResponse.ParseFromString(std::string("\x08\x07", 2)));
    EXPECT_EQ(static_cast<int>(settingsResponse.result()), 7);

    // Field 2 is reserved: it parses and is kept as an unknown field.
    ASSERT_TRUE(dump.ParseFromString(std::string("\x08\x00\x10\x05\x1a\x00", 6)));
    // The six bytes are result 0 (08 00), field 2 with the value 5 (10 05) and an empty info (1a
    // 00).
    EXPECT_TRUE(dump.has_info());
    EXPECT_EQ(dump.GetReflection()->GetUnknownFields(dump).field_count(), 1);
    // The default result is dropped, and the unknown field is written after the known ones instead
    // of in numeric order, so field 3 comes before field 2.
    EXPECT_EQ(Hex(dump.SerializeAsString()), "1a001005");

    // Binary content passes unchanged; a label that is not UTF-8 spoils the whole response.
    api::SupportInfoDumpResponse source;
    auto* item = source.mutable_info()->add_items();
    item->set_label("pib");
    item->set_content(std::string("\0\x80\xff\xfe", 4));
    // Parsing clears the message first, so the unknown field and the empty info from the step
    // above do not remain in dump.
    ASSERT_TRUE(dump.ParseFromString(source.SerializeAsString()));
    ASSERT_EQ(dump.info().items_size(), 1);
    EXPECT_EQ(dump.info().items(0).content(), std::string("\0\x80\xff\xfe", 4));
    std::string badLabel = std::string("\x1a\x07\x0a\x05", 4) + "pi\xff\xfe" + "b";
    EXPECT_FALSE(dump.ParseFromString(badLabel));
}

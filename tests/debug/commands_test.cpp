// The frame, register and memory commands through the real server: addresses and values in their bare and quoted
// forms, lengths, refusals of device ports with side effects, bulk writes, registers with and without a CPU, the
// fingerprint and access-record commands, and the command table itself.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "cdrom_spu/cdrom.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "debug/debug_client.h"
#include "debug/debug_internal.h"

namespace {

// The text of one string member (std::regex recurses per character and cannot take a 4 MiB reply).
std::string member(const std::string& reply, const std::string& key) {
  // Only a string value matches, because the quote after the colon is part of the search; a number
  // counts as absent. The value ends at the next quote, so it must hold no escaped one.
  const std::string open = "\"" + key + "\":\"";
  const size_t at = reply.find(open);
  if (at == std::string::npos) return "<none>";
  const size_t from = at + open.size();
  return reply.substr(from, reply.find('"', from) - from);
}
std::string hex_field(const std::string& reply) { return member(reply, "hex"); }
// A reply without an error gives the absent marker, so comparing with an expected text also fails
// when the command was accepted.
std::string error_of(const std::string& reply) { return member(reply, "error"); }

}  // namespace

TEST(DebugCommands, ReadRamTakesBareAndQuotedAddressesAndClampsTheLength) {
  DebugTestServer& s = debug_test_server();
  const uint8_t bytes[4] = {0xAB, 0x01, 0xCD, 0xEF};
  std::memcpy(g_psx_ram, bytes, 4);
  // 2147483648 is 0x80000000: a bare number is decimal, while quoted text is hexadecimal with or
  // without 0x. All three requests must give the same reply to the byte, dump_ram included.
  const std::string bare = s.request("{\"cmd\":\"read_ram\",\"id\":3,\"addr\":2147483648,\"len\":4}");
  EXPECT_EQ(bare, "{\"id\":3,\"ok\":true,\"addr\":\"0x80000000\",\"len\":4,\"hex\":\"ab01cdef\"}\n");
  EXPECT_EQ(s.request("{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"80000000\",\"len\":4}"), bare);
  EXPECT_EQ(s.request("{\"cmd\":\"dump_ram\",\"id\":3,\"addr\":\"0x80000000\",\"len\":4}"), bare);

  struct Case {
    const char* len;
    int expect;
  };
  // A length below 1 is raised to 1 and one beyond RAM is cut to the RAM size; a quoted length
  // works too.
  for (const Case& c : {Case{"0", 1}, Case{"-5", 1}, Case{"\"2\"", 2}, Case{"99999999", int(g_psx_ram_size)}}) {
    const std::string r = s.request(std::string("{\"cmd\":\"read_ram\",\"addr\":\"80000000\",\"len\":") + c.len + "}");
    // The comma closes the number, so that an expected length of 1 can't match 12.
    EXPECT_NE(r.find("\"len\":" + std::to_string(c.expect) + ","), std::string::npos)
        << c.len << ": " << r.substr(0, 80);
    EXPECT_EQ(hex_field(r).size(), size_t(c.expect) * 2) << c.len;
  }
  EXPECT_EQ(error_of(s.request("{\"cmd\":\"read_ram\",\"len\":4}")), "missing addr");
}

TEST(DebugCommands, ReadRamLeavesTheMachineAsItWas) {
  DebugTestServer& s = debug_test_server();
  struct Case {
    const char* name;
    const char* addr;
    int len;
  };
  // Refusal goes by the whole range and in more than one segment: 0x14 bytes from 1F801060 reach
  // 1F801073 and so cover I_STAT at 1F801070, and BF801803 is the uncached alias of 1F801803.
  const Case refused[] = {
      {"CD-ROM ports", "1F801800", 4},
      {"last CD-ROM port", "BF801803", 1},
      {"SIO0 data", "1F801040", 1},
      {"I_STAT", "1F801070", 4},
      {"GPUREAD", "1F801810", 4},
      {"MDEC status", "1F801824", 4},
      {"range running into I_STAT", "1F801060", 0x14},
  };
  for (const Case& c : refused) {
    // Taken anew for each case; an unmoved count shows that the refusal came before any port was
    // read.
    const uint64_t mmio = g_mmio_access_count;
    const std::string r = s.request(std::string("{\"cmd\":\"read_ram\",\"addr\":\"") + c.addr +
                                    "\",\"len\":" + std::to_string(c.len) + "}");
    EXPECT_EQ(error_of(r), "range reads device ports with side effects") << c.name << ": " << r;
    EXPECT_EQ(g_mmio_access_count, mmio) << c.name << ": a port was read";
  }
  // Ports without side effects are read as a guest byte read would see them, with no counter or hook moving.
  const uint64_t mmio = g_mmio_access_count, openbus = g_io_openbus_reads;
  // The range begins just past I_STAT and runs to 1F8010B3; its 64 bytes make 128 digits.
  const std::string r = s.request("{\"cmd\":\"read_ram\",\"addr\":\"1F801074\",\"len\":64}");  // I_MASK and DMA
  EXPECT_EQ(hex_field(r).size(), 128u) << r;
  EXPECT_EQ(g_mmio_access_count, mmio);
  EXPECT_EQ(g_io_openbus_reads, openbus);
  // 1F801804 to 1F80180F lies between the last CD-ROM port and GPUREAD at 1F801810, so one byte
  // more on either side would be refused.
  EXPECT_NE(s.request("{\"cmd\":\"read_ram\",\"addr\":\"1F801804\",\"len\":12}").find("\"ok\":true"), std::string::npos)
      << "the CD-ROM's neighbours are not refused";
}

// The refusal happens before any port is read: a response the drive holds is still there for the guest.
TEST(DebugCommands, ReadRamOverTheCdromPortsKeepsTheResponseFifo) {
  DebugTestServer& s = debug_test_server();
  cdrom_init(nullptr);
  psx_write_byte(0x1F801800u, 0);     // bank 0
  psx_write_byte(0x1F801801u, 0x01);  // GetStat
  // Bit 0x20 of the status port says that the response FIFO holds something. The drive answers
  // only as guest time passes, so the loop advances the clock and services the devices, with a
  // limit of 1000 steps.
  for (int i = 0; i < 1000 && !(psx_read_byte(0x1F801800u) & 0x20u); ++i) {
    psx_advance_cycles(10000);
    psx_devices_service_to_now();
  }
  ASSERT_EQ(psx_read_byte(0x1F801800u) & 0x20u, 0x20u) << "a response waits";
  for (const char* addr : {"1F801800", "1F801801", "9F801801"})
    EXPECT_EQ(error_of(s.request(std::string("{\"cmd\":\"read_ram\",\"addr\":\"") + addr + "\",\"len\":1}")),
              "range reads device ports with side effects")
        << addr;
  // Reading this port takes the byte out of the FIFO, so a debugger read that had got through
  // would have left nothing here.
  EXPECT_EQ(psx_read_byte(0x1F801801u), 0x10u) << "the status byte of GetStat without a disc";
}

TEST(DebugCommands, WriteRamAndWriteBulk) {
  DebugTestServer& s = debug_test_server();
  g_psx_ram[0x2000] = 0;
  EXPECT_EQ(s.request("{\"cmd\":\"write_ram\",\"id\":9,\"addr\":\"80002000\",\"val\":\"1FF\"}"),
            "{\"id\":9,\"ok\":true}\n");
  EXPECT_EQ(g_psx_ram[0x2000], 0xFF) << "the low 8 bits of val";
  // 2147491841 is 0x80002001, and 18 must be stored as 0x12; read as hexadecimal it would be 0x18.
  EXPECT_EQ(s.request("{\"cmd\":\"write_ram\",\"addr\":2147491841,\"val\":18}"), "{\"id\":0,\"ok\":true}\n");
  EXPECT_EQ(g_psx_ram[0x2001], 0x12) << "bare decimals mean what they say";
  EXPECT_EQ(error_of(s.request("{\"cmd\":\"write_ram\",\"val\":\"1\"}")), "missing addr");
  EXPECT_EQ(error_of(s.request("{\"cmd\":\"write_ram\",\"addr\":\"80002000\"}")), "missing val");

  struct Case {
    const char* name;
    const char* request;
    const char* error;  // null: success
  };
  const Case cases[] = {
      {"quoted address", "{\"cmd\":\"write_bulk\",\"addr\":\"0x80010000\",\"hex\":\"0A0b\"}", nullptr},
      {"odd digit count", "{\"cmd\":\"write_bulk\",\"addr\":\"0x80010000\",\"hex\":\"0A0\"}",
       "hex must contain 1 to 1024 complete bytes"},
      {"scratchpad", "{\"cmd\":\"write_bulk\",\"addr\":\"0x1F800000\",\"hex\":\"00\"}",
       "write outside contiguous main RAM"},
      {"bad digit", "{\"cmd\":\"write_bulk\",\"addr\":\"0x80010000\",\"hex\":\"zz\"}", "bad hex"},
      {"nine digits", "{\"cmd\":\"write_bulk\",\"addr\":\"800100000\",\"hex\":\"00\"}", "bad addr"},
      {"no hex", "{\"cmd\":\"write_bulk\",\"addr\":\"0x80010000\"}", "missing or invalid hex string"},
      {"no addr", "{\"cmd\":\"write_bulk\",\"hex\":\"00\"}", "missing or invalid addr"},
  };
  for (const Case& c : cases) {
    // Both bytes are cleared for each case, so what an earlier case wrote can't pass for success
    // or be blamed on a refusal.
    std::memset(g_psx_ram + 0x10000, 0, 2);
    const std::string r = s.request(c.request);
    if (!c.error) {
      EXPECT_EQ(r, "{\"id\":0,\"ok\":true}\n") << c.name;
      EXPECT_EQ(g_psx_ram[0x10000], 0x0A) << c.name;
      EXPECT_EQ(g_psx_ram[0x10001], 0x0B) << c.name;
    } else {
      EXPECT_EQ(error_of(r), c.error) << c.name << ": " << r;
      EXPECT_EQ(g_psx_ram[0x10000], 0) << c.name << ": wrote despite the error";
    }
  }
  // 2147549184 is 0x80010000 as a bare decimal; only the reply is checked.
  EXPECT_EQ(s.request("{\"cmd\":\"write_bulk\",\"addr\":2147549184,\"hex\":\"0A0b\"}"), "{\"id\":0,\"ok\":true}\n");
}

TEST(DebugCommands, GetRegistersNeedsTheCpuState) {
  DebugTestServer& s = debug_test_server();
  // Detaching the CPU first makes the refusal independent of what an earlier test left attached.
  debug_server_set_cpu(nullptr);
  EXPECT_EQ(s.request("{\"cmd\":\"get_registers\",\"id\":2}"), "{\"id\":2,\"ok\":false,\"error\":\"no cpu\"}\n");
  s.cpu.gpr[31] = 0x80012345;
  s.cpu.pc = 0x80010000;
  s.cpu.cop0[12] = 0x401;
  debug_server_set_cpu(&s.cpu);
  const std::string r = s.request("{\"cmd\":\"get_registers\",\"id\":2}");
  // rfind with position 0 is a prefix test. The later searches rest on the order of members:
  // gpr[31] closes the register array right before hi, and pc ends the object.
  EXPECT_EQ(r.rfind("{\"id\":2,\"ok\":true,\"frame\":", 0), 0u) << r;
  EXPECT_NE(r.find(",\"0x80012345\"],\"hi\":"), std::string::npos) << r;
  EXPECT_NE(r.find("\"cop0_sr\":\"0x00000401\""), std::string::npos) << r;
  EXPECT_NE(r.find("\"pc\":\"0x80010000\"}"), std::string::npos) << r;
}

TEST(DebugCommands, RecordFrameAndFingerprints) {
  DebugTestServer& s = debug_test_server();
  EXPECT_NE(s.request("{\"cmd\":\"record_frame\",\"frame\":7}").find("\"armed_frame\":7,"), std::string::npos);
  EXPECT_NE(s.request("{\"cmd\":\"record_frame\"}").find("\"armed_frame\":-1,"), std::string::npos)
      << "without a frame the record disarms";
  EXPECT_EQ(s.request("{\"cmd\":\"frame_fingerprint\",\"id\":4,\"reset_on_load\":1}"),
            "{\"id\":4,\"ok\":true,\"armed\":1}\n");
  const std::string list = s.request("{\"cmd\":\"frame_fingerprint\",\"count\":5}");
  EXPECT_EQ(list.rfind("{\"id\":0,\"ok\":true,\"total\":", 0), 0u) << list;
  EXPECT_EQ(list.substr(list.size() - 4), "]}\n\n") << "a text reply ends in an empty line";
  // The negative offset comes back as 0. Frame -1 follows from the disarming request above, so
  // this must come after it.
  const std::string dump = s.request("{\"cmd\":\"record_frame_dump\",\"offset\":-3}");
  EXPECT_NE(dump.find("\"frame\":-1,\"total\":0,\"overflow\":0,\"offset\":0,\"entries\":[]}"), std::string::npos)
      << dump;
  EXPECT_NE(s.request("{\"cmd\":\"record_reads_dump\"}").find("\"entries\":[]}"), std::string::npos);
}

// Every command of the catalogue in its order, each marked "built" or "-"; the table holds exactly the built ones,
// in that same order.
TEST(DebugCommands, TableHoldsBuiltRowsInCatalogueOrder) {
  std::ifstream f(std::string(TOVRIK_SOURCE_DIR) + "/tests/debug/command_catalogue.txt");
  ASSERT_TRUE(f) << "command_catalogue.txt";
  std::vector<std::string> catalogue, built;
  // Extraction splits at white space, so the catalogue is read as pairs of name and mark, with no
  // room for comments.
  for (std::string name, mark; f >> name >> mark;) {
    catalogue.push_back(name);
    ASSERT_TRUE(mark == "built" || mark == "-") << name << ": mark " << mark;
    if (mark == "built") built.push_back(name);
  }
  ASSERT_EQ(catalogue.size(), 379u);  // the 378 rows of the table and present_fill, the fill ledger's answer
  std::vector<std::string> rows;
  // The table ends at a null name. Lookup returning this very row also rules out a second row with
  // the same name, since it would find the first.
  for (const DebugCommand* c = s_commands; c->name; ++c) {
    rows.push_back(c->name);
    EXPECT_EQ(debug_command_find(c->name), c) << c->name << " is not the first row of its name";
  }
  // Comparing the whole vectors catches a missing, extra or misplaced row.
  EXPECT_EQ(rows, built) << "s_commands differs from the rows marked built";
  // dump_ram is a second name for the same handler. Lookup minds the case of letters, and an
  // unknown name gives null.
  EXPECT_EQ(debug_command_find("dump_ram")->fn, debug_command_find("read_ram")->fn);
  EXPECT_EQ(debug_command_find("PING"), nullptr);
}

// The symbol-table cache file (record layout, end-of-file stop with the I/O severity, close) and
// the record store (fetch of record 0, levels and renumbering, the remembered record, failures).
#include "foundation/symbol_cache.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/kernel_services.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

class SymbolCache : public ::testing::Test {
 protected:
  void TearDown() override {
    symbol_cache_reset();
    kernel_close_files_at_exit();  // removes the run's private temporary directory
    kernel_close_files_reset();
  }
};

TEST_F(SymbolCache, RecordsLieAtFixedOffsetsAndTheFileGoesAtClose) {
  sio_set_record_words(8);  // 32 bytes
  char rec[32];
  for (int32_t k = 3; k >= 0; --k) {  // out of order: every record finds its place
    std::memset(rec, 'a' + k, sizeof rec);
    SIOWRT(k, rec);
  }
  SIORD(1, rec);
  EXPECT_EQ(std::string(rec, 32), std::string(32, 'b'));
  const std::string name = sio_file_name();
  std::fflush(nullptr);
  const std::string bytes = test::read_file(name);
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes.substr(96), std::string(32, 'd'));
  SIOCLS();
  EXPECT_FALSE(test::file_exists(name));
  SIOCLS();  // nothing open: nothing happens
}

TEST_F(SymbolCache, ReadingPastTheEndStopsWithTheIoSeverity) {
  const test::child_result r = test::run_in_child([] {
    sio_set_record_words(8);
    char rec[32] = {};
    for (int32_t k = 0; k < 4; ++k) SIOWRT(k, rec);
    SIORD(4, rec);
  });
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.out.find(" ### FATAL ERROR-ERROR READING REC# 4 END OF FILE ENCOUNTERED.\n"), std::string::npos);
}

TEST_F(SymbolCache, ASeekFailureStopsWithTheIoSeverity) {
  const test::child_result r = test::run_in_child([] {
    sio_set_record_words(8);
    char rec[32] = {};
    SIOWRT(-1, rec);
  });
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.out.find(" ### FATAL ERROR-ERROR SEEKING TO CORRECT POSITION IN FILE. (-32)\n"), std::string::npos);
}

char text80[81] = "a source line";

TEST_F(SymbolCache, RecordZeroNeedsNoSearchAndTextsComeBackPadded) {
  int32_t data = 5, kind = 5, level = 0, reads = 0, writes = 0, opens = 0;
  sor_fetch(0, data, kind);
  EXPECT_EQ(data, 0);
  EXPECT_EQ(kind, 0);
  sor_stats(reads, writes, opens);
  EXPECT_EQ(reads, 0);
  SORWRT(1, 11, 2, 0, text80);
  char out[80];
  SORRD(1, data, kind, level, out);
  EXPECT_EQ(data, 11);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(std::string(out, 80), std::string("a source line") + std::string(67, ' '));
  sor_stats(reads, writes, opens);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(opens, 1);
}

TEST_F(SymbolCache, PoppingALevelBringsSetAsideRecordsBackRenumbered) {
  // Levels 1, 2, 2, then a SORINC sets aside the two level-2 records (kind 0, so record 1 stays the
  // remembered one), and a write at level 1 pops them back after the last number.
  SORWRT(1, 101, 1, 1, text80);
  SORWRT(2, 102, 0, 2, text80);
  SORWRT(3, 103, 0, 2, text80);
  int32_t count = 0;
  SORINC(count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sor_find(sor_first_record(), 2), nullptr);
  SORWRT(2, 104, 1, 1, text80);
  std::string order;
  for (sor_record* r = sor_first_record(); r != nullptr; r = r->next)
    order += std::to_string(r->number) + ":" + std::to_string(r->data) + " ";
  EXPECT_EQ(order, "1:101 2:102 3:103 2:104 ");
}

TEST_F(SymbolCache, AKindThreeRecordAfterKindZeroIsNotRemembered) {
  struct {
    int32_t first_kind;
    int32_t set_aside;
  } cases[] = {{0, 2}, {1, 0}};
  for (auto c : cases) {
    sor_close();
    SORWRT(1, 0, c.first_kind, 0, text80);
    SORWRT(2, 0, 3, 0, text80);
    int32_t count = -1;
    SORINC(count);
    EXPECT_EQ(count, c.set_aside) << "first kind " << c.first_kind;
  }
}

TEST_F(SymbolCache, AMissingRecordStopsWithSeverityThree) {
  const test::child_result r = test::run_in_child([] {
    SORWRT(1, 0, 1, 0, text80);
    int32_t data = 0, kind = 0;
    sor_fetch(7, data, kind);
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("*** SORRD unable to locate record 7\n"), std::string::npos);
}

}  // namespace
}  // namespace lor

// Throughput of CMd5 on 128 KiB blocks next to OpenSSL's MD5, measured in the
// same run over the same data. OpenSSL is linked into this benchmark only.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/md5.h"

namespace {

// Fills one block with pseudo-random bytes and has each MD5 implementation hash it 4096 times into
// a single digest, once per round. A shared timing template returns the fastest round of each
// side. The two digests must agree before any rate is printed; a mismatch ends the run with status
// 1.
constexpr size_t kBlock = 128 * 1024;
constexpr size_t kBlocksPerRound = 4096;  // 512 MiB per round
constexpr int kRounds = 5;

template <typename DigestOnce>
double BestMegabytesPerSecond(DigestOnce digestOnce) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    digestOnce();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // MB here means 10^6 bytes: a round hashes 536,870,912 bytes, so 0.5 s gives about 1073.7
    // MB/s.
    const double rate = static_cast<double>(kBlock * kBlocksPerRound) / 1e6 / seconds.count();
    if (rate > best) best = rate;
  }
  return best;
}

std::string Hex(const unsigned char* digest) {
  // 16 digest bytes take 32 hex digits, leaving one char for the terminator.
  char hex[33];
  return ToHex(digest, 16, hex);
}

}  // namespace

int main() {
  std::vector<unsigned char> block(kBlock);
  std::mt19937 random(1321);
  // The fixed seed gives the same bytes in every run; the cast keeps the low 8 bits.
  for (unsigned char& byte : block) byte = static_cast<unsigned char>(random());

  unsigned char ours[16];
  const double oursRate = BestMegabytesPerSecond([&] {
    CMd5 md5;
    md5.Init();
    for (size_t i = 0; i < kBlocksPerRound; ++i) md5.Update(block.data(), block.size());
    md5.Final(ours);
  });

  unsigned char theirs[16];
  // Fetched once, outside the timed call, so the algorithm lookup does not count against OpenSSL.
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (md5 == nullptr || context == nullptr) {
    std::fprintf(stderr, "bench_md5: OpenSSL has no MD5\n");
    return 1;
  }
  const double theirRate = BestMegabytesPerSecond([&] {
    // Initialising again resets the context, which lets all rounds share it.
    EVP_DigestInit_ex(context, md5, nullptr);
    for (size_t i = 0; i < kBlocksPerRound; ++i) EVP_DigestUpdate(context, block.data(), block.size());
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, theirs, &length);
  });
  EVP_MD_CTX_free(context);
  EVP_MD_free(md5);

  if (std::memcmp(ours, theirs, sizeof ours) != 0) {
    std::fprintf(stderr, "bench_md5: digests differ: %s vs %s\n", Hex(ours).c_str(), Hex(theirs).c_str());
    return 1;
  }
  std::printf("MD5 on 128 KiB blocks, %zu MiB per round, best of %d rounds\n", kBlock * kBlocksPerRound / (1024 * 1024),
              kRounds);
  std::printf("  CMd5     %8.1f MB/s\n", oursRate);
  std::printf("  OpenSSL  %8.1f MB/s  (%s)\n", theirRate, OpenSSL_version(OPENSSL_VERSION));
  // Above 1 means CMd5 is faster: 600 against 800 MB/s prints 0.750.
  std::printf("  ratio    %8.3f (CMd5 / OpenSSL)\n", oursRate / theirRate);
  return 0;
}

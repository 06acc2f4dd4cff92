// asset-table: turns the built front end folder into C++ source that embeds
// every file brotli-compressed with its uncompressed length, indexed by a
// perfect hash of its path, together with the content-security hash of the
// entry script.
//
//   asset-table <built web folder> <output .cpp>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/assets.h"
#include "tools/asset-table/perfect_hash.h"

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;  // "/" + path below the built folder
  std::string bytes;
  std::string compressed;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "asset-table: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<Asset> collect(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) fail(root.string() + " is not a folder");
  std::vector<Asset> assets;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    Asset asset;
    asset.key = "/" + fs::relative(it->path(), root).generic_string();
    asset.bytes = read_file(it->path());
    assets.push_back(std::move(asset));
  }
  if (error) fail("cannot list " + root.string() + ": " + error.message());
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

BrotliEncoderMode mode_for(const std::string& key) {
  const std::string extension = fs::path(key).extension().string();
  if (extension == ".woff" || extension == ".woff2") return BROTLI_MODE_FONT;
  if (extension == ".html" || extension == ".js" || extension == ".css" || extension == ".svg") {
    return BROTLI_MODE_TEXT;
  }
  return BROTLI_MODE_GENERIC;
}

bool compress(Asset& asset) {
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(asset.bytes.size()), 64);
  asset.compressed.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode_for(asset.key),
                             asset.bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(asset.bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(asset.compressed.data()))) {
    return false;
  }
  asset.compressed.resize(size);
  return true;
}

// Quality 11 is slow; the files are independent, so they share the cores.
void compress_all(std::vector<Asset>& assets) {
  std::atomic<std::size_t> next{0};
  std::vector<char> compressed(assets.size(), 0);
  const unsigned workers =
      std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 16));
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) {
    threads.emplace_back([&] {
      for (std::size_t index; (index = next++) < assets.size();)
        compressed[index] = compress(assets[index]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (!compressed[i]) fail("cannot compress " + assets[i].key);
  }
}

// The page's entry script: the one module script of the page shell.
std::string entry_script_key(const std::vector<Asset>& assets) {
  auto shell = std::find_if(assets.begin(), assets.end(),
                            [](const Asset& a) { return a.key == "/index.html"; });
  if (shell == assets.end()) fail("the built folder has no index.html");
  static const std::regex script_tag(R"(<script\b[^>]*>)", std::regex::icase);
  static const std::regex module_type(R"(\btype\s*=\s*["']?module\b)", std::regex::icase);
  static const std::regex source(R"(\bsrc\s*=\s*["']([^"']+)["'])", std::regex::icase);
  std::vector<std::string> sources;
  for (auto it = std::sregex_iterator(shell->bytes.begin(), shell->bytes.end(), script_tag);
       it != std::sregex_iterator(); ++it) {
    const std::string tag = it->str();
    std::smatch src;
    if (std::regex_search(tag, module_type) && std::regex_search(tag, src, source))
      sources.push_back(src[1]);
  }
  if (sources.size() != 1) fail("index.html must have exactly one module script");
  const bool present = std::any_of(assets.begin(), assets.end(),
                                   [&](const Asset& a) { return a.key == sources[0]; });
  if (!present) fail("index.html loads " + sources[0] + ", which the built folder lacks");
  return sources[0];
}

std::string script_hash(const std::string& script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

std::uint64_t address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// The built table, pointing at this program's own buffers: every key must come
// back as its file's bytes before any source is written.
void check_round_trip(const std::vector<Asset>& assets, const asset_table::PerfectHash& index) {
  std::vector<fw::AssetEntry> entries(assets.size());
  std::vector<std::uint64_t> decoded_lengths(assets.size());
  for (std::size_t i = 0; i < assets.size(); ++i) {
    entries[index.slot_of_key[i]] =
        fw::AssetEntry{address(assets[i].key.data()), assets[i].key.size(),
                       address(assets[i].compressed.data()), assets[i].compressed.size()};
    decoded_lengths[index.slot_of_key[i]] = assets[i].bytes.size();
  }
  const fw::AssetTable table{.displacements = index.displacements,
                             .entries = entries,
                             .decoded_lengths = decoded_lengths,
                             .seed = index.seed,
                             .global_csp_hashes = {},
                             .page_csp_hashes = {}};
  for (const Asset& asset : assets) {
    const auto found = fw::lookup_asset(table, asset.key);
    if (!found || std::string(found->begin(), found->end()) != asset.bytes) {
      fail("the table does not give back " + asset.key);
    }
  }
}

// A C++ string literal for any bytes: printable characters as they are, the
// rest as three-digit octal escapes (which never swallow a following digit).
void write_literal(std::ostream& out, const std::string& bytes) {
  constexpr std::size_t kLineWidth = 120;
  std::size_t column = 0;
  out << '"';
  for (unsigned char c : bytes) {
    if (column >= kLineWidth) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
      column += 4;
    }
  }
  out << '"';
}

std::string generate(const std::vector<Asset>& assets, const asset_table::PerfectHash& index,
                     const std::string& csp_hash) {
  std::ostringstream out;
  out << "// Generated by tools/asset-table from the built front end; do not edit.\n"
         "#include \"config/embedded_assets.h\"\n\n"
         "#include <cstdint>\n\n"
         "namespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << ": " << assets[i].bytes.size() << " bytes, "
        << assets[i].compressed.size() << " compressed\n";
    out << "constexpr char kKey" << i << "[] = ";
    write_literal(out, assets[i].key);
    out << ";\nconstexpr unsigned char kValue" << i << "[] =\n    ";
    write_literal(out, assets[i].compressed);
    out << ";\n\n";
  }

  out << "constexpr fw::Displacement kDisplacements[" << index.displacements.size() << "] = {\n";
  for (const fw::Displacement& d : index.displacements)
    out << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
  out << "};\n\n";

  out << "constexpr fw::CspHash kGlobalCspHashes[1] = {\n    {fw::CspHashKind::Script, ";
  write_literal(out, csp_hash);
  out << "},\n};\n\n";

  out << "std::uint64_t address(const void* pointer) { return "
         "reinterpret_cast<std::uintptr_t>(pointer); }\n\n"
         "}  // namespace\n\n"
         "const fw::AssetTable& talvexia::embedded_asset_table() {\n";

  std::vector<std::size_t> key_in_slot(assets.size());
  for (std::size_t i = 0; i < assets.size(); ++i) key_in_slot[index.slot_of_key[i]] = i;
  out << "  static const fw::AssetEntry entries[" << assets.size() << "] = {\n";
  for (std::size_t slot = 0; slot < assets.size(); ++slot) {
    const std::size_t i = key_in_slot[slot];
    out << "      {address(kKey" << i << "), " << assets[i].key.size() << "u, address(kValue" << i
        << "), " << assets[i].compressed.size() << "u},\n";
  }
  out << "  };\n";
  out << "  static const std::uint64_t decoded_lengths[" << assets.size() << "] = {\n";
  for (std::size_t slot = 0; slot < assets.size(); ++slot)
    out << "      " << assets[key_in_slot[slot]].bytes.size() << "u,\n";
  out << "  };\n";

  char seed[19];
  std::snprintf(seed, sizeof seed, "0x%016llX", static_cast<unsigned long long>(index.seed));
  out << "  static const fw::AssetTable table{\n"
         "      .displacements = kDisplacements,\n"
         "      .entries = entries,\n"
         "      .decoded_lengths = decoded_lengths,\n"
         "      .seed = "
      << seed
      << "ULL,\n"
         "      .global_csp_hashes = kGlobalCspHashes,\n"
         "      .page_csp_hashes = fw::CspPageMap{.displacements = {}, .entries = {}, .seed = "
      << seed
      << "ULL},\n"
         "  };\n"
         "  return table;\n"
         "}\n";
  return out.str();
}

// Leaves an unchanged file alone, so that the build does not compile it again.
void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code error;
  if (fs::exists(path, error) && read_file(path) == text) return;
  fs::create_directories(path.parent_path(), error);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path, error);
  if (error) fail("cannot write " + path.string() + ": " + error.message());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: asset-table <built web folder> <output .cpp>\n";
    return 2;
  }
  if (sodium_init() < 0) fail("libsodium cannot start");

  std::vector<Asset> assets = collect(argv[1]);
  if (assets.empty()) fail(std::string(argv[1]) + " holds no files");
  compress_all(assets);

  std::vector<std::string> keys;
  for (const Asset& asset : assets) keys.push_back(asset.key);
  const auto index = asset_table::build_perfect_hash(keys);
  if (!index) fail("no seed gives every key a slot of its own");
  check_round_trip(assets, *index);

  const std::string entry = entry_script_key(assets);
  const auto script =
      std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.key == entry; });
  write_if_changed(argv[2], generate(assets, *index, script_hash(script->bytes)));
  return 0;
}

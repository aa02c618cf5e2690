// Build step: turns the asset files into the C++ table of the worker's embedded assets. Each file
// becomes a gzip-compressed byte block and one access function with its fixed file information;
// the licence texts of third-party files are carried in the same source.
//
//   zev_asset_table OUT.cpp LICENCE-FILE... -- (NAME FUNCTION FILE MODE)...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// A gzip member of the whole file with the best compression; the header carries no name and no
// time, so the same files always give the same table.
bool gzip(const std::string& data, std::string& out) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    out.resize(deflateBound(&zs, data.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

std::string byteBlock(const std::string& bytes) {
    std::ostringstream s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            s << "\n    ";
        }
        char hex[8];
        std::snprintf(hex, sizeof(hex), "0x%02x,", static_cast<unsigned char>(bytes[i]));
        s << hex << (i % 16 == 15 || i + 1 == bytes.size() ? "" : " ");
    }
    return s.str();
}

std::string cString(const std::string& text) {
    std::ostringstream s;
    s << "\n    \"";
    for (unsigned char c : text) {
        if (c == '\n') {
            s << "\\n\"\n    \"";
        } else if (c == '"' || c == '\\') {
            s << '\\' << c;
        } else if (c < 0x20 || c >= 0x7f) {
            char oct[8];
            std::snprintf(oct, sizeof(oct), "\\%03o", c);
            s << oct;
        } else {
            s << c;
        }
    }
    s << "\"";
    return s.str();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zev_asset_table: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    size_t sep = 0;
    while (sep < args.size() && args[sep] != "--") {
        ++sep;
    }
    if (sep < 1 || sep == args.size() || (args.size() - sep - 1) % 4 != 0) {
        return fail("usage: zev_asset_table OUT.cpp LICENCE-FILE... -- (NAME FUNCTION FILE MODE)...");
    }
    const std::string out = args[0];
    std::ostringstream src;
    src << "// Generated at build time by zev_asset_table from the worker's asset files: do not edit.\n"
           "#include \"worker/assets/Assets.h\"\n\nnamespace worker {\n\nnamespace {\n";
    for (size_t i = 1; i < sep; ++i) {
        std::string text;
        if (!readFile(args[i], text)) {
            return fail("cannot read " + args[i]);
        }
        src << "\n// Licence of an embedded third-party file, carried in the binary with it.\n"
            << "[[gnu::used]] const char kLicence" << i << "[] =" << cString(text) << ";\n";
    }
    std::ostringstream funcs;
    for (size_t i = sep + 1, n = 0; i < args.size(); i += 4, ++n) {
        const std::string &name = args[i], &func = args[i + 1], &file = args[i + 2], &mode = args[i + 3];
        std::string data, packed;
        if (!readFile(file, data)) {
            return fail("cannot read " + file);
        }
        if (!gzip(data, packed)) {
            return fail("cannot compress " + file);
        }
        src << "\n// " << name << "\nconst std::uint8_t kBlock" << n << "[] = {" << byteBlock(packed) << "\n};\n";
        funcs << "\nResult<asset> " << func << "() {\n    return assetFile(kBlock" << n << ", sizeof(kBlock" << n
              << "), \"" << name << "\", " << data.size() << ", " << mode << ");\n}\n";
    }
    src << "\n} // namespace\n" << funcs.str() << "\n} // namespace worker\n";
    std::string temp = out + ".tmp";
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        o << src.str();
        if (!o.flush()) {
            return fail("cannot write " + temp);
        }
    }
    if (std::rename(temp.c_str(), out.c_str()) != 0) {
        return fail("cannot rename " + temp);
    }
    return 0;
}

/*
 * Replaces the engine's per-page HMAC and AES calls with ones that reuse OpenSSL contexts held per
 * thread. install() checks the engine's version, its function table and a trial run, and swaps the
 * two pointers last, so a refusal at an earlier step leaves the engine's functions in place. From
 * then on ourMac() and ourCipher() try mac() and crypt(), and hand the same arguments to the saved
 * engine functions when those decline. The contexts need no lock, as each thread has its own.
 */
#include "data/PageCipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

using Mac = int (*)(void *, unsigned char *, int, unsigned char *, int, unsigned char *, int, unsigned char *);
using Cipher = int (*)(void *, int, unsigned char *, int, unsigned char *, unsigned char *, int, unsigned char *);

// The head of the engine's crypto interface, as SQLCipher 3 lays it out; further members are
// never touched.
struct EngineCrypto {
    // The order of members is the layout itself: taking out an unused one would move those after
    // it to the wrong slots.
    int (*activate)(void *);
    int (*deactivate)(void *);
    const char *(*providerName)(void *);
    int (*addRandom)(void *, void *, int);
    int (*random)(void *, void *, int);
    Mac mac;
    int (*kdf)(void *, const unsigned char *, int, unsigned char *, int, int, int, unsigned char *);
    Cipher cipher;
    int (*setCipher)(void *, const char *);
    const char *(*cipherName)(void *);
};
constexpr int HeadSlots = sizeof(EngineCrypto) / sizeof(void *);

} // namespace

extern "C" {
void sqlcipher_activate(void);
EngineCrypto *sqlcipher_get_provider(void);
int sqlcipher_openssl_setup(EngineCrypto *);
}

namespace {

constexpr int KeyBytes = 32;
constexpr int BlockBytes = 16;
constexpr int MacBytes = 20;

Mac g_engineMac = nullptr;
Cipher g_engineCipher = nullptr;
const char *(*g_cipherName)(void *) = nullptr;

struct CipherState {
    // Either pointer may be null after a failed call; crypt() checks both, and the frees accept
    // null.
    EVP_CIPHER *aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    bool primed = false;
    ~CipherState()
    {
        EVP_CIPHER_CTX_free(context);
        EVP_CIPHER_free(aes);
    }
};

// The key of the last page keeps its HMAC state: pages of one register share it.
struct MacState {
    EVP_MAC *hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *context = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
    std::array<unsigned char, 64> key{};
    // -1 means that no key is held; mac() refuses negative sizes, so it matches no call.
    int keySize = -1;
    ~MacState()
    {
        OPENSSL_cleanse(key.data(), key.size());
        EVP_MAC_CTX_free(context);
        EVP_MAC_free(hmac);
    }
};

thread_local std::unique_ptr<CipherState> t_cipher;
thread_local std::unique_ptr<MacState> t_mac;

CipherState &cipherState()
{
    if (!t_cipher)
        t_cipher = std::make_unique<CipherState>();
    return *t_cipher;
}

MacState &macState()
{
    if (!t_mac)
        t_mac = std::make_unique<MacState>();
    return *t_mac;
}

int ourMac(void *ctx, unsigned char *key, int keySize, unsigned char *in, int inSize, unsigned char *in2, int in2Size,
           unsigned char *out)
{
    // 0 is the engine's success. When ours declines, the engine computes the whole result into
    // out.
    if (PageCipher::mac(key, keySize, in, inSize, in2, in2Size, out))
        return 0;
    return g_engineMac(ctx, key, keySize, in, inSize, in2, in2Size, out);
}

int ourCipher(void *ctx, int mode, unsigned char *key, int keySize, unsigned char *iv, unsigned char *in, int inSize,
              unsigned char *out)
{
    // Another cipher chosen for a register goes the engine's way.
    const char *name = g_cipherName(ctx);
    if (keySize == KeyBytes && name && std::strcmp(name, "AES-256-CBC") == 0
        && PageCipher::crypt(mode != 0, key, iv, in, inSize, out))
        return 0;
    return g_engineCipher(ctx, mode, key, keySize, iv, in, inSize, out);
}

// Both ways must give the engine's bytes, on a page's worth of odd data.
bool agrees(EngineCrypto &engine)
{
    std::array<unsigned char, 64> context{};
    // ourCipher() compares this exact spelling, so the engine must report it for a cipher asked
    // for in lower case.
    if (engine.setCipher(context.data(), "aes-256-cbc") != 0 || !engine.cipherName(context.data())
        || std::strcmp(engine.cipherName(context.data()), "AES-256-CBC") != 0)
        return false;
    std::array<unsigned char, 4096> page{}, theirs{}, ours{};
    std::array<unsigned char, KeyBytes> key{};
    std::array<unsigned char, BlockBytes> iv{};
    std::array<unsigned char, 4> number{7, 0, 0, 0};
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<unsigned char>(i * 131 + 17);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(i * 29 + 3);
    for (size_t i = 0; i < iv.size(); ++i)
        iv[i] = static_cast<unsigned char>(i * 53 + 11);
    for (const int mode : {1, 0}) {
        theirs.fill(0);
        ours.fill(0);
        // 4048 bytes are 253 whole blocks. The arrays are compared in full, so a differing write
        // into the 48 bytes after them would show as well.
        engine.cipher(context.data(), mode, key.data(), KeyBytes, iv.data(), page.data(), 4048, theirs.data());
        if (ourCipher(context.data(), mode, key.data(), KeyBytes, iv.data(), page.data(), 4048, ours.data()) != 0
            || theirs != ours)
            return false;
    }
    std::array<unsigned char, MacBytes> theirMac{}, ourMacOut{};
    engine.mac(nullptr, key.data(), KeyBytes, page.data(), 4064, number.data(), 4, theirMac.data());
    // Twice: the second time from the kept key.
    for (int round = 0; round < 2; ++round) {
        // Cleared, so the second round cannot pass on what the first left.
        ourMacOut.fill(0);
        if (!PageCipher::mac(key.data(), KeyBytes, page.data(), 4064, number.data(), 4, ourMacOut.data())
            || ourMacOut != theirMac)
            return false;
    }
    return true;
}

bool installOnce()
{
    // EngineCrypto is matched to this version's layout; with another, the engine's own functions
    // stay.
    if (std::strcmp(sqlite3_libversion(), "3.15.2") != 0)
        return false;
    // The engine's default crypto, exactly as it sets one up, held for the life of the
    // process (the engine drops it once no connection uses it, and would make a new one).
    // The activation takes the engine's master lock, which its first initialisation needs too.
    if (sqlite3_initialize() != SQLITE_OK)
        return false;
    sqlcipher_activate();
    EngineCrypto *engine = sqlcipher_get_provider();
    // Room for the whole interface, which is longer than the part we read.
    std::array<void *, 8 * HeadSlots> fresh{};
    // The live table must equal a freshly filled one in all ten members of the head, so a provider
    // set up differently is left alone.
    if (!engine || sqlcipher_openssl_setup(reinterpret_cast<EngineCrypto *>(fresh.data())) != 0
        || std::memcmp(engine, fresh.data(), sizeof(EngineCrypto)) != 0 || !engine->providerName || !engine->mac
        || !engine->cipher || !engine->setCipher || !engine->cipherName)
        return false;
    const char *name = engine->providerName(nullptr);
    if (!name || std::strcmp(name, "openssl") != 0)
        return false;
    // Saved before the trial, which runs ourCipher(), and before the swap: read afterwards, they
    // would be our own functions, and a fallback would call itself without end.
    g_engineMac = engine->mac;
    g_engineCipher = engine->cipher;
    g_cipherName = engine->cipherName;
    if (!agrees(*engine))
        return false;
    // Every connection keyed from now on copies these.
    engine->mac = ourMac;
    engine->cipher = ourCipher;
    return true;
}

} // namespace

namespace PageCipher {

bool install()
{
    static std::once_flag once;
    static bool installed = false;
    // Callers on other threads wait here for the first to finish; a refusal is not tried again.
    std::call_once(once, [] { installed = installOnce(); });
    return installed;
}

void releaseThread()
{
    t_cipher.reset();
    t_mac.reset();
}

bool mac(const unsigned char *key, int keySize, const unsigned char *in, int inSize, const unsigned char *in2,
         int in2Size, unsigned char *out)
{
    MacState &state = macState();
    if (!state.context || keySize < 0 || keySize > int(state.key.size()))
        return false;
    bool ready = false;
    // Same key as last time: a null key restarts the HMAC from the key already set up in the
    // context. The size is compared first, so that only as many bytes as are held get compared.
    if (keySize == state.keySize && CRYPTO_memcmp(key, state.key.data(), size_t(keySize)) == 0) {
        ready = EVP_MAC_init(state.context, nullptr, 0, nullptr) == 1;
    } else {
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        // Forgotten before the new key goes in: if that fails, the context no longer matches the
        // copy, and a later call with the old key must set it up in full.
        state.keySize = -1;
        ready = EVP_MAC_init(state.context, key, size_t(keySize), params) == 1;
        if (ready) {
            std::memcpy(state.key.data(), key, size_t(keySize));
            state.keySize = keySize;
        }
    }
    size_t written = 0;
    // Both inputs are hashed as one stream, so where the first ends does not affect the result;
    // exactly 20 bytes must come out.
    return ready && EVP_MAC_update(state.context, in, size_t(inSize)) == 1
           && EVP_MAC_update(state.context, in2, size_t(in2Size)) == 1
           && EVP_MAC_final(state.context, out, &written, MacBytes) == 1 && written == MacBytes;
}

bool crypt(bool encrypt, const unsigned char *key, const unsigned char *iv, const unsigned char *in, int size,
           unsigned char *out)
{
    CipherState &state = cipherState();
    // Padding is off, so part of a block could not be finished: 4048 passes, 4050 is refused.
    if (!state.aes || !state.context || size < 0 || size % BlockBytes != 0)
        return false;
    // The cipher is set once; each page only brings its key, IV and direction.
    if (EVP_CipherInit_ex2(state.context, state.primed ? nullptr : state.aes, key, iv, encrypt ? 1 : 0, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(state.context, 0) != 1) {
        // The context may be half set, so the next call passes the cipher again.
        state.primed = false;
        return false;
    }
    state.primed = true;
    int written = 0, last = 0;
    // Without padding, Update gives out the whole size at once and Final adds nothing; anything
    // else counts as failure.
    if (EVP_CipherUpdate(state.context, out, &written, in, size) != 1 || written != size
        || EVP_CipherFinal_ex(state.context, out + written, &last) != 1 || last != 0) {
        state.primed = false;
        return false;
    }
    return true;
}

} // namespace PageCipher

#pragma once

// The register's pages are AES-256-CBC with an HMAC-SHA1 beside each. The engine's own
// crypto looks the cipher and the hash up again and sets a new context up for every page
// (about half of a page read with this OpenSSL); these do the same work with contexts made
// once per thread.
namespace PageCipher {

// Puts the two into the engine's crypto for every register opened after it, once per
// process. Only when the engine's crypto is laid out as expected and gives exactly the same
// bytes on a trial: otherwise the engine keeps its own and nothing else changes. Answers
// whether ours are in use.
bool install();

// Frees this thread's contexts (before OpenSSL lets go of the thread).
void releaseThread();

// HMAC-SHA1 of in and then in2.
bool mac(const unsigned char *key, int keySize, const unsigned char *in, int inSize, const unsigned char *in2,
         int in2Size, unsigned char *out);

// AES-256-CBC without padding; size a multiple of 16.
bool crypt(bool encrypt, const unsigned char *key, const unsigned char *iv, const unsigned char *in, int size,
           unsigned char *out);

} // namespace PageCipher

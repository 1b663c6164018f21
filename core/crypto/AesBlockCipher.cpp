/*
 * Runs the AES block transform on one 16-byte block at a time. The S-box, its inverse and the
 * products used to undo column mixing are all computed at compile time from GF(2^8) arithmetic.
 * The constructor expands a 16, 24 or 32-byte key into round keys once; encrypt() and decrypt()
 * only read them, so one object serves any number of blocks. decrypt() undoes encrypt() step by
 * step in reverse, using the same round keys in reverse order.
 */
#include "AesBlockCipher.h"

#include <cassert>

namespace {

using Byte = std::uint8_t;

// Multiplies by x in GF(2^8): shift left, and when the top bit falls out, reduce by the low byte
// of the field polynomial.
constexpr Byte xtime(Byte x)
{
    return Byte((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add multiplication: for each set bit of b, xors in the current multiple of a, then
// doubles a. For example, 3·a comes out as a ^ xtime(a). It ends after at most eight steps, since
// b loses a bit each time.
constexpr Byte multiply(Byte a, Byte b)
{
    Byte product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// Called here only with n from 1 to 4.
constexpr Byte rotateLeft(Byte x, int n)
{
    return Byte((x << n) | (x >> (8 - n)));
}

// The S-box is built from its definition (multiplicative inverse in GF(2^8), then the
// affine transform) so no hand-typed table can hold a wrong entry.
constexpr std::array<Byte, 256> makeSBox()
{
    std::array<Byte, 256> box{};
    for (int i = 0; i < 256; ++i) {
        Byte inverse = 0;
        // Zero has no inverse and enters the affine step as 0, which is what gives kSBox[0].
        if (i != 0) {
            // a^254 is the inverse of a in GF(2^8).
            Byte power = Byte(i);
            Byte result = 1;
            // Square-and-multiply over the bits of 254: power is squared each step and multiplied
            // into result wherever the exponent has a set bit.
            for (int e = 254; e > 0; e >>= 1) {
                if (e & 1)
                    result = multiply(result, power);
                power = multiply(power, power);
            }
            inverse = result;
        }
        // The affine step: the inverse xored with its rotations by one to four bits, then with a
        // constant.
        box[i] = Byte(inverse ^ rotateLeft(inverse, 1) ^ rotateLeft(inverse, 2) ^ rotateLeft(inverse, 3)
                      ^ rotateLeft(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr std::array<Byte, 256> makeInverseSBox(const std::array<Byte, 256> &box)
{
    std::array<Byte, 256> inverse{};
    // This works because the S-box is a permutation, so each output byte gets exactly one entry.
    for (int i = 0; i < 256; ++i)
        inverse[box[i]] = Byte(i);
    return inverse;
}

constexpr std::array<Byte, 256> kSBox = makeSBox();
constexpr std::array<Byte, 256> kInverseSBox = makeInverseSBox(kSBox);
// Entry 0 is never read: the key expansion indexes it by i / keyWords, and i starts at keyWords.
constexpr std::array<Byte, 11> kRoundConstants = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// The products that undo the column mixing, looked up: multiplied out byte by byte,
// they made decryption several times slower than encryption.
constexpr std::array<Byte, 256> makeProducts(Byte factor)
{
    std::array<Byte, 256> products{};
    for (int i = 0; i < 256; ++i)
        products[i] = multiply(Byte(i), factor);
    return products;
}

constexpr std::array<Byte, 256> kTimes9 = makeProducts(9);
constexpr std::array<Byte, 256> kTimes11 = makeProducts(11);
constexpr std::array<Byte, 256> kTimes13 = makeProducts(13);
constexpr std::array<Byte, 256> kTimes14 = makeProducts(14);

// Compares known entries at compile time, so a slip in the field arithmetic stops the build.
static_assert(kSBox[0x00] == 0x63 && kSBox[0x01] == 0x7c && kSBox[0x53] == 0xed && kSBox[0xff] == 0x16);
static_assert(kInverseSBox[0x63] == 0x00 && kInverseSBox[0x16] == 0xff);

void subBytes(AesBlockCipher::Block &s)
{
    for (Byte &b : s)
        b = kSBox[b];
}

void inverseSubBytes(AesBlockCipher::Block &s)
{
    for (Byte &b : s)
        b = kInverseSBox[b];
}

// Byte (row r, column c) sits at index r + 4c.
void shiftRows(AesBlockCipher::Block &s)
{
    // The copy is needed because each byte reads another column of its row, which may already be
    // overwritten. For example, s[1] takes in[5], the row-1 byte of column 1.
    const AesBlockCipher::Block in = s;
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s[r + 4 * c] = in[r + 4 * ((c + r) % 4)];
}

void inverseShiftRows(AesBlockCipher::Block &s)
{
    const AesBlockCipher::Block in = s;
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            s[r + 4 * ((c + r) % 4)] = in[r + 4 * c];
}

void mixColumns(AesBlockCipher::Block &s)
{
    for (int c = 0; c < 4; ++c) {
        Byte *col = &s[4 * c];
        const Byte a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // Each column is multiplied by the rotating rows of 2, 3, 1, 1: xtime(a) is 2a and
        // xtime(a) ^ a is 3a.
        col[0] = Byte(xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3);
        col[1] = Byte(a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3);
        col[2] = Byte(a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3));
        col[3] = Byte((xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3));
    }
}

void inverseMixColumns(AesBlockCipher::Block &s)
{
    for (int c = 0; c < 4; ++c) {
        Byte *col = &s[4 * c];
        const Byte a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // The inverse matrix, rows of 14, 11, 13, 9 rotated, is read from the tables built above.
        col[0] = Byte(kTimes14[a0] ^ kTimes11[a1] ^ kTimes13[a2] ^ kTimes9[a3]);
        col[1] = Byte(kTimes9[a0] ^ kTimes14[a1] ^ kTimes11[a2] ^ kTimes13[a3]);
        col[2] = Byte(kTimes13[a0] ^ kTimes9[a1] ^ kTimes14[a2] ^ kTimes11[a3]);
        col[3] = Byte(kTimes11[a0] ^ kTimes13[a1] ^ kTimes9[a2] ^ kTimes14[a3]);
    }
}

} // namespace

AesBlockCipher::AesBlockCipher(std::span<const std::uint8_t> key)
{
    // Keys of 16, 24 or 32 bytes give 4, 6 or 8 words and 10, 12 or 14 rounds. The assert checks
    // this only in debug builds.
    const int keyWords = int(key.size() / 4);
    assert(keyWords == 4 || keyWords == 6 || keyWords == 8);
    m_rounds = keyWords + 6;
    // There is one four-word round key per round plus the initial one: 44, 52 or 60 words.
    const int totalWords = 4 * (m_rounds + 1);

    // The round keys as bytes: word i occupies bytes 4i .. 4i+3.
    Byte *w = m_roundKeys.data();
    for (int i = 0; i < 4 * keyWords; ++i)
        w[i] = key[i];
    for (int i = keyWords; i < totalWords; ++i) {
        Byte temp[4] = {w[4 * (i - 1)], w[4 * (i - 1) + 1], w[4 * (i - 1) + 2], w[4 * (i - 1) + 3]};
        // At the start of each key-length group, the previous word is rotated one byte left,
        // substituted and xored with the round constant. This is done in one pass by reading
        // temp[1..3] and the saved first byte.
        if (i % keyWords == 0) {
            const Byte first = temp[0];
            temp[0] = Byte(kSBox[temp[1]] ^ kRoundConstants[i / keyWords]);
            temp[1] = kSBox[temp[2]];
            temp[2] = kSBox[temp[3]];
            temp[3] = kSBox[first];
        } else if (keyWords > 6 && i % keyWords == 4) {
            for (Byte &b : temp)
                b = kSBox[b];
        }
        // Each new word is the word keyWords places back, xored with temp.
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = Byte(w[4 * (i - keyWords) + j] ^ temp[j]);
    }
}

// Round r uses bytes 16r to 16r+15 of the expanded key.
void AesBlockCipher::addRoundKey(Block &state, int round) const
{
    for (int i = 0; i < kBlockSize; ++i)
        state[i] ^= m_roundKeys[round * kBlockSize + i];
}

AesBlockCipher::Block AesBlockCipher::encrypt(const Block &in) const
{
    Block state = in;
    addRoundKey(state, 0);
    // The middle rounds are full. The last round, below, leaves out mixColumns.
    for (int round = 1; round < m_rounds; ++round) {
        subBytes(state);
        shiftRows(state);
        mixColumns(state);
        addRoundKey(state, round);
    }
    subBytes(state);
    shiftRows(state);
    addRoundKey(state, m_rounds);
    return state;
}

AesBlockCipher::Block AesBlockCipher::decrypt(const Block &in) const
{
    Block state = in;
    addRoundKey(state, m_rounds);
    // The round key is added before the inverse mixing, so the encryption round keys serve
    // unchanged.
    for (int round = m_rounds - 1; round > 0; --round) {
        inverseShiftRows(state);
        inverseSubBytes(state);
        addRoundKey(state, round);
        inverseMixColumns(state);
    }
    inverseShiftRows(state);
    inverseSubBytes(state);
    addRoundKey(state, 0);
    return state;
}

#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace velmora
{

// QR codes, both ways: drawn for the phone to scan (the pairing code) and read from a
// picture the officer took (the back of a citizen identity card).
namespace qr_code
{

// The code for text (UTF-8, error correction level L, the smallest version that holds
// it), black modules on white, scaled to the largest whole module size that fits in
// size × size inside a white quiet border of border pixels. A null image when the text
// is too long for any QR code.
QImage render(const QByteArray& text, int size, int border);

// The text of the first QR code found in the picture, or none. Pictures are turned to
// grey and, when very large, scaled down first so a phone photo reads in well under a
// second; rotation and moderate tilt are handled by the reader.
std::optional<QString> decode(const QImage& picture);

} // namespace qr_code
} // namespace velmora

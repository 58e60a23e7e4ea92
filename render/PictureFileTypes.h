#pragma once

#include <QString>

#include <bitset>
#include <cstdint>

// The picture file types a slide may name. An entry's index is the picture type number used
// everywhere else (0 bmp, 3 jpg, 30 avi, ...).
constexpr int PictureFileTypeCount = 53;
extern const char *const PictureFileTypes[PictureFileTypeCount];

// Indices the loader reads as still pictures, as a bit set over 0..55.
using TPictureTypeSet = std::bitset<56>;
extern const TPictureTypeSet LoadablePictureTypes;

// Named indices of the table that the code refers to.
enum TPictureType : std::uint8_t {
    ptBmp = 0,
    ptWmf = 1,
    ptIco = 2,
    ptJpg = 3,
    ptAvi = 30,
    ptFax = 33,
    ptExe = 49,
    ptDll = 50,
    ptScr = 51,
};

// Finds the type of a full file name, a ".ext" or a bare "ext". "jpeg" counts as jpg and
// "tiff" as tif. Answers False when the extension is not in the table, leaving Index as it
// was, and also for exe, dll and scr, which set Index all the same.
bool GetPictureFileType(const QString &NameOrExtension, std::uint8_t &Index);

// True only for the avi entry.
bool IsAviFile(const QString &FileName);

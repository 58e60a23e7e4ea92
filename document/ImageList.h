#pragma once

#include <QImage>

#include <vector>

// An image list of equal-sized images (the show's thumbnails). A capacity can limit how many
// images it takes; without one it takes every image.
class TImageList
{
public:
    static constexpr int Unlimited = -1;

    explicit TImageList(int capacity = Unlimited)
        : m_capacity(capacity)
    { }

    int Width = 60;
    int Height = 60;
    int AllocBy = 64; // growth step
    bool Masked = false;

    int Count() const { return static_cast<int>(m_images.size()); }
    int capacity() const { return m_capacity; }
    void setCapacity(int capacity) { m_capacity = capacity; }

    // Adds a copy of 'image' fitted to Width x Height (drawn at the top-left, cropped or padded
    // with black); returns its index, or -1 when the list is full or the image is null.
    int Add(const QImage &image);
    // Image 'index'; throws std::out_of_range for an index outside the list.
    const QImage &image(int index) const { return m_images.at(std::size_t(index)); }
    void Clear() { m_images.clear(); }
    // Replaces all images by those of 'source' (Assign).
    void assignImages(const TImageList &source) { m_images = source.m_images; }

private:
    std::vector<QImage> m_images;
    int m_capacity;
};

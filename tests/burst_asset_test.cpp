// The hit-effect picture, assets/burst.gif, must keep the layout the game's
// player is built around: a 354 x 230 GIF89a of 32 full frames, each with its
// own 256-colour table and a 27/100 s delay, looping forever, and holding seven
// pictures in runs of 4, 4, 4, 8, 4, 4, 4 frames.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 354;
constexpr int kHeight = 230;
constexpr int kFrames = 32;
// First frame of each picture, and one past the last frame.
constexpr std::array<int, 8> kPictureStarts = {0, 4, 8, 12, 20, 24, 28, 32};

// What giflib does not report after a slurp, read from the file's own bytes.
struct RawLayout {
    std::string signature;
    // No byte can be -1, so a walk that stopped before reading the header stays distinct from a
    // stored aspect of 0.
    int aspect = -1;
    std::vector<int> lzwCodeSizes; // one per image, in file order
};

// Walks the block structure of a GIF. Returns an empty string on success, or
// what went wrong.
std::string readRawLayout(const std::vector<std::uint8_t>& bytes, RawLayout& out)
{
    std::size_t pos = 0;
    // The low three bits n of the packed byte stand for 2^(n+1) entries of three bytes: 7 gives 3
    // << 8 = 768 bytes, or 256 colours. With the top bit clear there is no table and nothing to
    // skip.
    auto colourTableSize = [](std::uint8_t packed) {
        return (packed & 0x80) ? std::size_t{3} << ((packed & 0x07) + 1) : std::size_t{0};
    };
    // A sub-block is a length byte and that many data bytes; a length of 0 ends the chain. A
    // length that leads past the data ends the loop without a terminator, which gives false.
    auto skipSubBlocks = [&]() {
        while (pos < bytes.size()) {
            const std::size_t length = bytes[pos++];
            if (length == 0) return true;
            pos += length;
        }
        return false;
    };

    // Six signature bytes and seven of screen descriptor; the fixed indices 10 and 12 below rely
    // on this check.
    if (bytes.size() < 13) return "file shorter than a header";
    out.signature.assign(bytes.begin(), bytes.begin() + 6);
    out.aspect = bytes[12];
    pos = 13 + colourTableSize(bytes[10]);
    while (pos < bytes.size()) {
        switch (bytes[pos++]) {
        case 0x3B:
            // Reaching the trailer is the only success; bytes after it are not looked at.
            return {};
        case 0x21:
            ++pos; // label
            if (!skipSubBlocks()) return "extension runs past the end";
            break;
        case 0x2C:
            if (pos + 9 > bytes.size()) return "image descriptor runs past the end";
            // pos stands just after the 0x2C, so the descriptor's packed byte is at pos + 8. With
            // a 256-colour table the step is 9 + 768 = 777 bytes, which lands on the LZW code
            // size.
            pos += 9 + colourTableSize(bytes[pos + 8]);
            // Catches a colour table that was cut short as well as a missing code size byte.
            if (pos >= bytes.size()) return "image runs past the end";
            out.lzwCodeSizes.push_back(bytes[pos++]);
            if (!skipSubBlocks()) return "image data runs past the end";
            break;
        default:
            return "unexpected block 0x" + std::to_string(bytes[pos - 1]) + " at byte " +
                   std::to_string(pos - 1);
        }
    }
    return "no trailer";
}

// Packs a colour as 0xRRGGBB with a zero top byte: 239, 240, 242 becomes 0xEFF0F2.
std::uint32_t rgb(const GifColorType& c)
{
    return (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
}

// Loads the picture once for the whole suite and shares it through static members, which the tests
// only read. The file is read twice: by giflib for pixels and blocks, and by readRawLayout for the
// raw fields. Load errors are stored, and SetUp reports them in each test.
class BurstAsset : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        int error = D_GIF_SUCCEEDED;
        gif_ = DGifOpenFileName(KOUSUAN_BURST_GIF, &error);
        openError_ = error;
        if (gif_ != nullptr && DGifSlurp(gif_) == GIF_ERROR) slurpError_ = gif_->Error;

        std::ifstream in(KOUSUAN_BURST_GIF, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        rawError_ = readRawLayout(bytes, raw_);
    }

    static void TearDownTestSuite()
    {
        // Closing also frees the saved images, so references handed out by frame() end here.
        if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
        gif_ = nullptr;
    }

    // A fatal failure here keeps the test body from running, so the bodies can use gif_ and frames
    // 0 to 31 without checking again. The open check comes first because an unreadable file also
    // leaves a raw error, "file shorter than a header".
    void SetUp() override
    {
        ASSERT_NE(gif_, nullptr) << "cannot open " KOUSUAN_BURST_GIF ": " << GifErrorString(openError_);
        ASSERT_EQ(slurpError_, D_GIF_SUCCEEDED) << GifErrorString(slurpError_);
        ASSERT_EQ(rawError_, "");
        ASSERT_EQ(gif_->ImageCount, kFrames);
    }

    static const SavedImage& frame(int i) { return gif_->SavedImages[i]; }

    // The frame as the viewer sees it: one packed RGB value per pixel.
    static std::vector<std::uint32_t> picture(int i)
    {
        const SavedImage& image = frame(i);
        // A frame's own table takes precedence over the global one.
        const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif_->SColorMap;
        std::vector<std::uint32_t> out;
        const int count = image.ImageDesc.Width * image.ImageDesc.Height;
        for (int p = 0; p < count; ++p) {
            const int index = image.RasterBits[p];
            // An index past the end of the table becomes a value with a non-zero top byte, which
            // rgb() cannot produce, so it never equals a real colour.
            out.push_back(index < map->ColorCount ? rgb(map->Colors[index]) : 0xFFFFFFFFu);
        }
        return out;
    }

    // Pixels lie row by row, kWidth to a row: (353, 229) is 229 * 354 + 353 = 81419, the last of
    // 81420. This holds only for frames of full width.
    static std::uint32_t pixel(const std::vector<std::uint32_t>& picture, int x, int y)
    {
        return picture[static_cast<std::size_t>(y) * kWidth + x];
    }

    static inline GifFileType* gif_ = nullptr;
    static inline int openError_ = D_GIF_SUCCEEDED;
    static inline int slurpError_ = D_GIF_SUCCEEDED;
    static inline RawLayout raw_;
    static inline std::string rawError_;
};

TEST_F(BurstAsset, ScreenIsA354By230Gif89aWithAFullGlobalTable)
{
    EXPECT_EQ(raw_.signature, "GIF89a");
    EXPECT_EQ(gif_->SWidth, kWidth);
    EXPECT_EQ(gif_->SHeight, kHeight);
    ASSERT_NE(gif_->SColorMap, nullptr);
    EXPECT_EQ(gif_->SColorMap->ColorCount, 256);
    EXPECT_EQ(gif_->SBackGroundColor, 0);
    EXPECT_EQ(gif_->AspectByte, 0);
    EXPECT_EQ(raw_.aspect, 0);
}

TEST_F(BurstAsset, EveryFrameIsAFullImageWithItsOwnTable)
{
    // Fatal, because the loop indexes this list by frame.
    ASSERT_EQ(raw_.lzwCodeSizes.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const GifImageDesc& desc = frame(i).ImageDesc;
        EXPECT_EQ(desc.Left, 0);
        EXPECT_EQ(desc.Top, 0);
        EXPECT_EQ(desc.Width, kWidth);
        EXPECT_EQ(desc.Height, kHeight);
        EXPECT_FALSE(desc.Interlace);
        ASSERT_NE(desc.ColorMap, nullptr);
        EXPECT_EQ(desc.ColorMap->ColorCount, 256);
        EXPECT_EQ(raw_.lzwCodeSizes[static_cast<std::size_t>(i)], 8);
    }
}

TEST_F(BurstAsset, EveryFrameShowsFor27HundredthsWithoutDisposalTransparencyOrInput)
{
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const SavedImage& image = frame(i);
        int controls = 0;
        for (int b = 0; b < image.ExtensionBlockCount; ++b)
            if (image.ExtensionBlocks[b].Function == GRAPHICS_EXT_FUNC_CODE) ++controls;
        // DGifSavedExtensionToGCB takes the first control block it finds, so a count of one shows
        // that the values below are the frame's only ones.
        EXPECT_EQ(controls, 1);

        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif_, i, &gcb), GIF_OK);
        EXPECT_EQ(gcb.DelayTime, 27);
        EXPECT_EQ(gcb.DisposalMode, DISPOSAL_UNSPECIFIED);
        EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
        EXPECT_FALSE(gcb.UserInputFlag);
    }
}

// giflib stores the extensions that precede an image with that image, so a block found in frame i
// stands ahead of it in the file.
TEST_F(BurstAsset, LoopForeverBlockStandsAheadOfOnlyTheFirstFourFrames)
{
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const SavedImage& image = frame(i);
        int applications = 0;
        for (int b = 0; b < image.ExtensionBlockCount; ++b) {
            const ExtensionBlock& block = image.ExtensionBlocks[b];
            if (block.Function != APPLICATION_EXT_FUNC_CODE) continue;
            ++applications;
            // Settled first so that the comparison stays within the block; the bytes carry no
            // terminator, hence memcmp.
            ASSERT_EQ(block.ByteCount, 11);
            EXPECT_EQ(std::memcmp(block.Bytes, "NETSCAPE2.0", 11), 0);
            // The further sub-blocks of an extension follow as separate continuation entries, so
            // the loop count is looked for at b + 1.
            ASSERT_LT(b + 1, image.ExtensionBlockCount) << "no loop sub-block";
            const ExtensionBlock& loop = image.ExtensionBlocks[b + 1];
            EXPECT_EQ(loop.Function, CONTINUE_EXT_FUNC_CODE);
            ASSERT_EQ(loop.ByteCount, 3);
            EXPECT_EQ(loop.Bytes[0], 1);  // sub-block id: loop count
            EXPECT_EQ(loop.Bytes[1], 0);  // count 0, little-endian: forever
            EXPECT_EQ(loop.Bytes[2], 0);
        }
        EXPECT_EQ(applications, i < 4 ? 1 : 0);
    }
}

TEST_F(BurstAsset, FramesHoldSevenPicturesInRunsOfIdenticalFrames)
{
    std::vector<std::uint32_t> previous;
    // Eight starts bound seven pictures: k = 3 covers indices 12 to 19, the run of eight. Colours
    // are compared rather than palette indices, so a differently ordered table does not make a
    // frame differ.
    for (std::size_t k = 0; k + 1 < kPictureStarts.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k + 1));
        const auto first = picture(kPictureStarts[k]);
        for (int i = kPictureStarts[k] + 1; i < kPictureStarts[k + 1]; ++i)
            EXPECT_TRUE(picture(i) == first) << "frame " << i + 1 << " differs from frame "
                                             << kPictureStarts[k] + 1;
        // Without this, two neighbouring runs could hold one picture and still pass the check
        // within each run.
        if (k > 0) {
            EXPECT_FALSE(first == previous) << "same picture as the one before";
        }
        previous = first;
    }
}

TEST_F(BurstAsset, BurstStartsAsAWhiteCoreOnLightGreyAndLeavesTheCentreEmpty)
{
    constexpr std::uint32_t lightGrey = (239u << 16) | (240u << 8) | 242u;
    const auto first = picture(0);
    for (const auto [x, y] : {std::array{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}})
        EXPECT_EQ(pixel(first, x, y), lightGrey) << "corner " << x << "," << y;

    // The centre is (177, 115). Each channel must reach 250, above the grey's highest channel of
    // 242, so the background cannot pass for the core.
    const std::uint32_t core = pixel(first, kWidth / 2, kHeight / 2);
    EXPECT_GE(core >> 16, 250u);
    EXPECT_GE((core >> 8) & 0xFF, 250u);
    EXPECT_GE(core & 0xFF, 250u);

    // By the last picture the core is gone and the halves have drifted apart.
    EXPECT_EQ(pixel(picture(kFrames - 1), kWidth / 2, kHeight / 2), lightGrey);
}

} // namespace

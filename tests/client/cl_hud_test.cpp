// HUD pictures: the messages that place, move, change and free slots, the anchors, the
// client's one-frame pictures and texts, loadhud, and what a frame draws.
#include "client/cl_hud.h"

#include "core/console.h"
#include "core/host_state.h"
#include "tests/client/client_fixture.h"
#include "tests/client/draw_recorder.h"

#include <cstring>

namespace {

class HudTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        Hud_Clear();
        saved_w_ = VID_ConsoleWidth;
        saved_h_ = VID_ConsoleHeight;
        VID_ConsoleWidth = 640;
        VID_ConsoleHeight = 480;
    }
    void TearDown() override
    {
        Hud_Clear();
        VID_ConsoleWidth = saved_w_;
        VID_ConsoleHeight = saved_h_;
        ClientTest::TearDown();
    }
    static int InUse()
    {
        int n = 0;
        for (const HudPicture& slot : hud_pictures) n += slot.inuse != 0;
        return n;
    }
    static Bytes Show(const std::string& name, const std::string& picture, int x, int y)
    {
        return Bytes().byte(svc_showlmp).str(name).str(picture).shrt(x).shrt(y);
    }

    int saved_w_ = 0, saved_h_ = 0;
};

}  // namespace

TEST_F(HudTest, MessagesPlaceMoveChangeAndFreeSlots)
{
    ASSERT_EQ(Parse(Show("a", "pics/a.lmp", 10, 20)), "");
    ASSERT_EQ(Parse(Show("b", "pics/b.lmp", 30, 40)), "");
    EXPECT_EQ(std::string(hud_pictures[0].name), "a");
    EXPECT_EQ(hud_pictures[1].x, 30);
    // Showing a name again reuses its slot with the new picture and place.
    ASSERT_EQ(Parse(Show("a", "pics/c.lmp", 1, 2)), "");
    EXPECT_EQ(InUse(), 2);
    EXPECT_EQ(std::string(hud_pictures[0].picture), "pics/c.lmp");
    EXPECT_EQ(hud_pictures[0].x, 1);

    ASSERT_EQ(Parse(Bytes().byte(svc_anchoredlmp).byte(3).str("c").str("pics/c.lmp").shrt(10).shrt(20)), "");
    EXPECT_EQ(hud_pictures[2].x, 630);
    EXPECT_EQ(hud_pictures[2].y, 460);
    ASSERT_EQ(Parse(Bytes().byte(svc_extendedlmp).byte(0).str("d").str("pics/d.lmp").shrt(5).shrt(6).byte(1).shrt(3).shrt(16).shrt(0)), "");
    const HudPicture& d = hud_pictures[3];
    EXPECT_EQ(std::vector<int>({d.x, d.y, d.kind, d.count, d.stepx, d.stepy}), std::vector<int>({5, 6, 1, 3, 16, 0}));

    ASSERT_EQ(Parse(Bytes().byte(svc_movelmp).str("b").byte(4).shrt(8000).shrt(8000)), "");
    EXPECT_EQ(hud_pictures[1].x, 320);
    EXPECT_EQ(hud_pictures[1].y, 240);
    ASSERT_EQ(Parse(Bytes().byte(svc_updatelmp).str("b").str("pics/e.lmp")), "");
    EXPECT_EQ(std::string(hud_pictures[1].picture), "pics/e.lmp");
    // Messages for a name no slot holds change nothing and leave the stream in step.
    capture_.clear();
    ASSERT_EQ(Parse(Bytes().byte(svc_updatelmp).str("none").str("pics/f.lmp").byte(svc_print).str("ok")), "");
    EXPECT_TRUE(capture_.contains("ok"));
    ASSERT_EQ(Parse(Bytes().byte(svc_hidelmp).str("b")), "");
    EXPECT_EQ(hud_pictures[1].inuse, 0);
    EXPECT_EQ(InUse(), 3);
    // A new name takes the first free slot.
    ASSERT_EQ(Parse(Show("g", "pics/g.lmp", 0, 0)), "");
    EXPECT_EQ(std::string(hud_pictures[1].name), "g");
}

TEST_F(HudTest, AnchorTablesAt640By480)
{
    struct Row {
        int anchor;
        int ax, ay;  // Hud_Anchor of (8010, 8020)
        int px, py;  // Hud_PlacePicture of (2010, 2020) for a 20 x 10 picture
    };
    const Row rows[] = {
        {0, 8010, 8020, 2010, 2020},      {1, 640 - 8010, 8020, 640 - 2030, 2020},
        {2, 8010, 480 - 8020, 2010, 480 - 2030}, {3, 640 - 8010, 480 - 8020, 640 - 2030, 480 - 2030},
        {4, 330, 260, 320, 255},          {5, 330, 8020, 320, 2020},
        {6, 330, 480 - 8020, 320, 480 - 2030},   {7, 8010, 260, 2010, 255},
        {8, 480 - 8010, 260, 480 - 2030, 255},   {9, 8010, 8020, 2010, 2020},
    };
    for (const Row& row : rows) {
        int x, y;
        Hud_Anchor(row.anchor, 8010, 8020, &x, &y);
        EXPECT_EQ(x, row.ax) << row.anchor;
        EXPECT_EQ(y, row.ay) << row.anchor;
        Hud_PlacePicture(row.anchor, 2010, 2020, 20, 10, &x, &y);
        EXPECT_EQ(x, row.px) << row.anchor;
        EXPECT_EQ(y, row.py) << row.anchor;
    }
}

TEST_F(HudTest, BadNamesAndPathsAreCutOrRefused)
{
    std::string long_name(40, 'n');
    ASSERT_EQ(Parse(Show(long_name, "pics/a.lmp", 0, 0)), "");
    EXPECT_EQ(std::string(hud_pictures[0].name), std::string(31, 'n'));
    for (const std::string& path : {std::string("pics/") + std::string(195, 'p'), std::string("../x.lmp"),
                                    std::string("/etc/passwd")}) {
        capture_.clear();
        ASSERT_EQ(Parse(Show("bad", path, 0, 0).byte(svc_print).str("ok")), "");
        EXPECT_TRUE(capture_.contains("HUD picture refused")) << path;
        EXPECT_TRUE(capture_.contains("ok"));
        EXPECT_EQ(InUse(), 1);
    }
    // A full table ignores further names; the message is still read whole.
    for (int i = 1; i < HUD_MAX_PICTURES; ++i) ASSERT_EQ(Parse(Show("p" + std::to_string(i), "pics/a.lmp", 0, 0)), "");
    EXPECT_EQ(InUse(), HUD_MAX_PICTURES);
    capture_.clear();
    ASSERT_EQ(Parse(Show("extra", "pics/a.lmp", 0, 0).byte(svc_print).str("ok")), "");
    EXPECT_TRUE(capture_.contains("ok"));
    for (const HudPicture& slot : hud_pictures) EXPECT_NE(std::string(slot.name), "extra");
}

TEST_F(HudTest, PicturesTheServerNamesNeverEndTheClient)
{
    // The renderer's own picture cache: a missing or damaged picture is skipped, not fatal.
    Client_Drawing = Client_RendererDrawing();
    Connect();
    DeveloperScope developer;
    capture_.clear();
    ASSERT_EQ(Parse(Show("a", "pics/missing.lmp", 10, 20)), "");
    EXPECT_NE(Run("loadhud gfx/nothere.lmp 0 1 1\n").find("pic gfx/nothere.lmp, px 1, py 1\n"), std::string::npos);
    EXPECT_EQ(ErrorOf([] { Hud_Draw(); }), "");
    EXPECT_TRUE(capture_.contains("Draw_CachePic: can't load 'pics/missing.lmp'\n"));
    EXPECT_TRUE(capture_.contains("Draw_CachePic: can't load 'gfx/nothere.lmp'\n"));
    EXPECT_EQ(client_session.state, CL_STATE_CONNECTED);
}

TEST_F(HudTest, DrawingByKindAndOneShotSlots)
{
    DrawRecorder recorder;
    ASSERT_EQ(Parse(Bytes().byte(svc_extendedlmp).byte(0).str("r").str("pics/r.lmp").shrt(5).shrt(6).byte(1).shrt(3).shrt(16).shrt(0)), "");
    ASSERT_EQ(Parse(Bytes().byte(svc_extendedlmp).byte(0).str("n").str("pics/n.lmp").shrt(0).shrt(0).byte(1).shrt(-2).shrt(16).shrt(0)), "");
    ASSERT_EQ(Parse(Bytes().byte(svc_extendedlmp).byte(0).str("t").str("pics/t.lmp").shrt(7).shrt(8).byte(3).shrt(50).shrt(0).shrt(0)), "");
    ASSERT_EQ(Parse(Show("p", "pics/p.lmp", 9, 9)), "");
    Hud_AddOneShotText(50, 50, 0, 1, "speed: 100.0\n");
    Hud_AddOneShotPicture(100, 100, 0, 0.25f, "pics/cursor.tga");
    Hud_Draw();
    EXPECT_EQ(recorder.pictures(), (std::vector<std::string>{"pics/r.lmp@5,6", "pics/r.lmp@21,6", "pics/r.lmp@37,6",
                                                             "pics/t.lmp@7,8", "pics/p.lmp@9,9", "pics/cursor.tga@100,100"}));
    std::vector<DrawCall> texts = recorder.of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].name, "speed: 100.0\n");
    EXPECT_EQ(texts[0].x, 50);
    for (const DrawCall& call : recorder.calls) {
        if (call.name == "pics/t.lmp") { EXPECT_FLOAT_EQ(call.alpha, 0.5f); }
        if (call.name == "pics/cursor.tga") { EXPECT_FLOAT_EQ(call.alpha, 0.25f); }
    }
    // The one-shot text and picture are gone from the next frame.
    recorder.clear();
    Hud_Draw();
    EXPECT_TRUE(recorder.of("text").empty());
    EXPECT_EQ(recorder.pictures().size(), 5u);
}

// A server may ask for 32,767 repetitions in every slot: the ones the screen would show are
// drawn, in order, and the rest cost nothing.
TEST_F(HudTest, RepeatedPicturesDrawWhatTheScreenShows)
{
    DrawRecorder recorder;
    const struct {
        int x, y, count, stepx, stepy;
        int drawn;  // 0: every repetition that reaches into the 640 x 480 screen
    } cases[] = {
        {-100, 10, 32767, 16, 0, 0},   {700, 10, 32767, -16, 0, 0}, {10, -5000, 32767, 3, 7, 0},
        {600, 470, 32767, -1, -1, 0},  {0, 0, 32767, 1, 1000, 0},   {0, 0, 32767, -1, 0, 0},
        {-24, 10, 32767, 0, 0, 0},     {100, 100, 32767, 0, 0, 256}, {100, 100, 40, 0, 0, 40},
        {5, 6, 3, 16, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " x" << c.count << " step " << c.stepx << "," << c.stepy);
        Hud_Clear();
        recorder.clear();
        ASSERT_EQ(Parse(Bytes().byte(svc_extendedlmp).byte(0).str("r").str("pics/r.lmp").shrt(c.x).shrt(c.y).byte(1)
                            .shrt(c.count).shrt(c.stepx).shrt(c.stepy)),
                  "");
        Hud_Draw();
        std::vector<std::string> want;
        for (long long j = 0; j < c.count; ++j) {
            const long long x = c.x + j * c.stepx, y = c.y + j * c.stepy;
            if (x + 24 > 0 && x < 640 && y + 24 > 0 && y < 480)
                want.push_back("pics/r.lmp@" + std::to_string(x) + "," + std::to_string(y));
        }
        if (c.drawn) want.resize(static_cast<size_t>(c.drawn));
        EXPECT_EQ(recorder.pictures(), want);
    }
}

// The intermission, the finale and a modal box run no HUD pass, while the mouse cursor (with
// mousehud) and picture models still add a one-shot picture every frame: those are for their
// own frame only and leave the table to the server's pictures.
TEST_F(HudTest, OneShotsOfFramesWithoutAHudPassAreDropped)
{
    DrawRecorder recorder;
    for (int frame = 0; frame < 300; ++frame) {
        Host_FrameCount = frame;
        Hud_AddOneShotPicture(10, 10, 0, 1, "pics/cursor.tga");
        Hud_AddOneShotText(50, 50, 0, 1, "speed: 0.0\n");
    }
    Host_FrameCount = 300;
    ASSERT_EQ(Parse(Show("a", "pics/a.lmp", 1, 2)), "");
    EXPECT_EQ(Run("loadhud pics/h.lmp 0 3 4\n"), "pic pics/h.lmp, px 3, py 4\n");
    Hud_AddOneShotPicture(20, 20, 0, 1, "pics/cursor.tga");
    Hud_Draw();
    EXPECT_EQ(recorder.pictures(),
              (std::vector<std::string>{"pics/a.lmp@1,2", "pics/h.lmp@3,4", "pics/cursor.tga@20,20"}));
    EXPECT_TRUE(recorder.of("text").empty());
    EXPECT_EQ(InUse(), 2);
}

TEST_F(HudTest, LoadHudPlacesALastingPicture)
{
    DrawRecorder recorder;
    recorder.size("pics/h.lmp", 20, 10);
    EXPECT_EQ(Run("loadhud pics/h.lmp 3\n"), "usage: loadhud <hudfile> <org> <px> <py>\n");
    EXPECT_EQ(Run("loadhud pics/h.lmp 3 10 20\n"), "pic pics/h.lmp, px 610, py 450\n");
    EXPECT_EQ(Run("loadhud ../h.lmp 0 1 1\n"), "HUD picture refused: ../h.lmp\n");
    Hud_Draw();
    Hud_Draw();
    EXPECT_EQ(recorder.pictures(), (std::vector<std::string>{"pics/h.lmp@610,450", "pics/h.lmp@610,450"}));
    Hud_Clear();
    EXPECT_EQ(InUse(), 0);
}

TEST_F(HudTest, TextSlotsHoldAnyTextAndNoPathCheck)
{
    DrawRecorder recorder;
    auto text = [](const std::string& name, const std::string& body) {
        return Bytes().byte(svc_extendedlmp).byte(0).str(name).str(body).shrt(4).shrt(8).byte(2).shrt(0).shrt(0).shrt(0);
    };
    // Texts a path check would refuse: a drive-letter start, a leading slash, a ".." part, nothing.
    const std::string long_text(150, 't');
    for (const std::string& body : {std::string("A: 100"), std::string("/10"), std::string("12/../14"), std::string()}) {
        capture_.clear();
        ASSERT_EQ(Parse(text("t", body).byte(svc_print).str("ok")), "");
        EXPECT_FALSE(capture_.contains("refused")) << body;
        EXPECT_TRUE(capture_.contains("ok"));
        EXPECT_EQ(std::string(hud_pictures[0].picture), body);
        EXPECT_EQ(hud_pictures[0].kind, 2);
    }
    // A text longer than the field is cut to it; changing a text slot sets its text the same way.
    ASSERT_EQ(Parse(text("t", long_text)), "");
    EXPECT_EQ(std::string(hud_pictures[0].picture), long_text.substr(0, HUD_PICTURE_SIZE - 1));
    ASSERT_EQ(Parse(Bytes().byte(svc_updatelmp).str("t").str("B: 7")), "");
    EXPECT_EQ(std::string(hud_pictures[0].picture), "B: 7");
    Hud_Draw();
    ASSERT_EQ(recorder.of("text").size(), 1u);
    EXPECT_EQ(recorder.of("text")[0].name, "B: 7");
    // The same slot shown again as a picture goes through the path check.
    capture_.clear();
    ASSERT_EQ(Parse(Show("t", "C:/x.lmp", 0, 0)), "");
    EXPECT_TRUE(capture_.contains("HUD picture refused"));
    EXPECT_EQ(hud_pictures[0].kind, 2);
}

// Both particle systems drawn on the headless GL harness: a pixel view where world x goes right,
// y down and z toward the eye, read back and probed.
#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/keys.h"
#include "core/sys.h"
#include "models/model.h"
#include "models/texman.h"
#include "models/wad.h"
#include "particles/gl_part2.h"
#include "particles/particles.h"
#include "platform/random.h"
#include "renderer/gl_rmain.h"
#include "renderer/gl_texupload.h"
#include "tests/support/engine.h"
#include "tests/support/gl.h"
#include "tests/support/support.h"

#include <GL/gl.h>

#include <cstring>

namespace {

// Works whether or not the variable is registered yet, which matters because the set-up calls it
// before Particle_Init.
void SetVariable(const char* name, const char* value)
{
    if (Cvar_Lookup(name))
        Cvar_Set(name, value);
    else
        Cvar_FindOrCreate(name, value, 0);
}

// Builds the engine state that particle drawing reads: memory, file system, models, textures,
// console variables, the view vectors and the primary particle pool. Much of it is global, so
// TearDown undoes it by hand. The tests place particles with Dot, wipe the frame with Clear, draw,
// and then read pixels back.
class ParticleDrawTest : public GlTest {
protected:
    GameTree tree;

    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so the failure has
        // to be checked here before going on without a usable GL context.
        if (HasFatalFailure()) return;
        TestEngine_Memory();
        TestEngine_FileSystem(tree.base());
        Mod_ResetForTests();
        W_Reset();
        GL_ResetTextureManager();
        GL_SetTextureBackend(&TextureBackend_OpenGL);
        System_Dedicated = false;
        R_MakeNoTexture();
        Platform_SeedRandom(5);
        client_level.time = 10;
        client_level.worldmodel = nullptr;
        SetVariable("gl_particle_limiter", "0");
        SetVariable("gl_fogenable", "0");
        {
            // The braces end the capture as soon as initialisation is over, so its output is
            // swallowed while anything a test prints later is not.
            ConsoleCapture quiet;
            Particle_Init();
        }
        // The pixel view: right is +x, up is -y (rows go down), the eye far out along +z.
        const float right[3] = {1, 0, 0}, up[3] = {0, -1, 0}, eye[3] = {160, 120, 1000};
        std::memcpy(R_ViewRight, right, sizeof(right));
        std::memcpy(R_ViewUp, up, sizeof(up));
        std::memcpy(R_ViewOrigin, eye, sizeof(eye));
        PixelProjection();
        // What the scene has on when it draws particles.
        glEnable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
    }
    void TearDown() override
    {
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_FOG);
        SetVariable("gl_particle_limiter", "0");
        SetVariable("gl_fogenable", "0");
        GL_SetTextureBackend(nullptr);
        GL_ResetTextureManager();
        // These globals outlive the fixture. Clearing them keeps a later test from walking records
        // that belong to this one.
        Particle_Pool = nullptr;
        Particle_PoolSize = 0;
        Particle_FreeList = nullptr;
        Particle_Active = nullptr;
        Mod_ResetForTests();
        W_Reset();
        GlTest::TearDown();
    }

    // Takes a record from the pool and puts it at the head of the active list, which is why tests
    // can reach the latest one through Particle_Active. The colour is cut to bytes, but alpha is
    // stored as given, so a value such as 300 reaches the drawing code intact. The record is
    // returned so that a test can change single fields.
    static Particle* Dot(float x, float y, int r, int g, int b, float alpha, int additive)
    {
        Particle* p = Particle_Alloc();
        p->texnum = Particle_Tex.particle;
        // Particle_Draw(0) takes only particles whose contents are empty space, so a dot is
        // visible in that pass unless a test changes this.
        p->contents = CONTENTS_EMPTY;
        p->alpha = alpha;
        p->size = 10;
        p->color[0] = static_cast<uint8_t>(r);
        p->color[1] = static_cast<uint8_t>(g);
        p->color[2] = static_cast<uint8_t>(b);
        p->additive = additive;
        p->org[0] = x;
        p->org[1] = y;
        p->org[2] = 0;
        // Gives the second end point the same place as the first, so a test that wants a stretched
        // quad need move only the coordinate it cares about.
        std::memcpy(p->org2, p->org, sizeof(p->org2));
        return p;
    }
    // Takes grey as a fraction from 0 to 1; 100 / 255.0f leaves the byte 100 in each channel, the
    // figure the blending sums start from.
    static void Clear(float grey)
    {
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Counts a pixel when at least one channel is strictly above the threshold. With the default
    // of 0 that means anything not black; over a grey of 100, a threshold of 110 leaves out the
    // background.
    static int LitPixels(int threshold = 0)
    {
        const gen::RgbImage image = Capture();
        int n = 0;
        for (size_t i = 0; i < image.rgb.size(); i += 3)
            n += image.rgb[i] > threshold || image.rgb[i + 1] > threshold || image.rgb[i + 2] > threshold;
        return n;
    }
};

class particle_draw : public ParticleDrawTest {};

}  // namespace

TEST_F(particle_draw, AlphaWrapsToItsLowByteAndBlendingFollowsTheRecord)
{
    // Alpha 300 keeps only its low byte: 300 - 256 = 44. Scaling the colour by 44 / 255 turns 255,
    // 243 and 147 into about 44, 42 and 25, the values probed below.
    Dot(160, 120, 255, 243, 147, 300, 1);
    Clear(0);
    Particle_Draw(0);
    EXPECT_TRUE(ColourNear(Probe(160, 120), {44, 42, 25}, 2));
    EXPECT_TRUE(ColourNear(Probe(100, 120), {0, 0, 0}, 0));

    // Over grey, additive adds the colour while alpha blending covers part of the grey.
    Clear(100 / 255.0f);
    // Additive blending leaves the grey whole: 100 + 44, 100 + 42 and 100 + 25.
    Particle_Draw(0);
    EXPECT_TRUE(ColourNear(Probe(160, 120), {144, 142, 125}, 2));
    Particle_Active->additive = 0;
    Clear(100 / 255.0f);
    Particle_Draw(0);
    // With alpha blending the grey keeps 1 - 44 / 255 of its 100, about 83, and the scaled colour
    // is added to that.
    EXPECT_TRUE(ColourNear(Probe(160, 120), {44 + 83, 42 + 83, 25 + 83}, 2));
}

TEST_F(particle_draw, EachPassDrawsItsOwnContents)
{
    Dot(100, 120, 255, 0, 0, 255, 1);
    // The two dots differ in place, colour and contents, so each probe tells which of them a pass
    // drew: argument 0 takes the one in the open, argument 1 the one in water.
    Dot(220, 120, 0, 255, 0, 255, 1)->contents = CONTENTS_WATER;
    Clear(0);
    Particle_Draw(0);
    EXPECT_GT(Probe(100, 120)[0], 200);
    EXPECT_EQ(Probe(220, 120)[1], 0);
    Clear(0);
    Particle_Draw(1);
    EXPECT_EQ(Probe(100, 120)[0], 0);
    EXPECT_GT(Probe(220, 120)[1], 200);
}

TEST_F(particle_draw, StylesLinesStretchedQuadsAndTheUnknownOne)
{
    // The half puts the line through the centres of pixel row 50, so the probe on that row can't
    // miss it through rounding.
    const float start[3] = {40, 50.5f, 0}, end[3] = {280, 50.5f, 0};
    const float orange[3] = {255, 128, 0};
    Particle_ColouredLine(start, end, orange);
    // Must come straight after the line is made, while it is still the head of the active list.
    // Setting the contents puts it in the pass drawn below.
    Particle_Active->contents = CONTENTS_EMPTY;
    Particle* stretched = Dot(60, 180, 0, 0, 255, 255, 1);
    // Style 1 selects the stretched quad. Moving org2 to x = 260 makes it 200 units long with its
    // middle at 160, and the probe 10 rows below its axis lies well outside a size of 4.
    stretched->style = 1;
    stretched->size = 4;
    stretched->org2[0] = 260;
    Clear(0);
    Particle_Draw(0);
    EXPECT_TRUE(ColourNear(Probe(160, 50), {255, 128, 0}, 1));
    EXPECT_TRUE(ColourNear(Probe(30, 50), {0, 0, 0}, 0));
    // The quad spans org to org2 with the dot's texture along it: bright in the middle, faint
    // towards both ends, nothing beyond its half width.
    EXPECT_GT(Probe(160, 180)[2], 200);
    EXPECT_GT(Probe(110, 180)[2], 50);
    EXPECT_GT(Probe(210, 180)[2], 50);
    EXPECT_EQ(Probe(160, 190)[2], 0);

    Particle_ClearAll();
    Dot(160, 120, 255, 255, 255, 255, 1)->style = 7;
    Clear(0);
    ConsoleCapture capture;
    Particle_Draw(0);
    // The text is compared to the letter, so the message in the drawing code and this string have
    // to change together. One unknown particle prints it once.
    EXPECT_EQ(capture.text(), "Unknow haze particle\n");
    EXPECT_EQ(LitPixels(), 0);
}

TEST_F(particle_draw, TheLimiterHidesDotsTooNearOrTooSmallButNeverLines)
{
    // The limiter judges distance divided by size, so the two dots get different sizes. In the
    // distant view both are about 1,300 units away, and size alone decides that the one of 4 is
    // drawn and the one of 2 hidden. The line is expected in both views.
    SetVariable("gl_particle_limiter", "5");
    Particle* left = Dot(100, 120, 255, 255, 255, 255, 1);
    left->size = 4;
    Particle* right = Dot(220, 120, 255, 255, 255, 255, 1);
    right->size = 2;
    const float start[3] = {40, 200.5f, 0}, end[3] = {280, 200.5f, 0};
    Particle_RedLine(start, end);
    Particle_Active->contents = CONTENTS_EMPTY;

    // 8 units from the left dot (2 sizes): hidden; the right one, 120 units away (60 sizes), drawn.
    const float close[3] = {100, 120, 8};
    // Only the eye moves. The projection stays as the set-up left it, so the dots are still probed
    // at the same pixels.
    std::memcpy(R_ViewOrigin, close, sizeof(close));
    Clear(0);
    Particle_Draw(0);
    EXPECT_EQ(Probe(100, 120)[0], 0);
    EXPECT_GT(Probe(220, 120)[0], 50);
    EXPECT_TRUE(ColourNear(Probe(160, 200), {255, 0, 0}, 1));

    // 1,300 units from the right dot (650 sizes): hidden; the left one (about 326 sizes), drawn.
    const float distant[3] = {220, 120, 1300};
    std::memcpy(R_ViewOrigin, distant, sizeof(distant));
    Clear(0);
    Particle_Draw(0);
    EXPECT_EQ(Probe(220, 120)[0], 0);
    EXPECT_GT(Probe(100, 120)[0], 50);
    EXPECT_TRUE(ColourNear(Probe(160, 200), {255, 0, 0}, 1));
}

TEST_F(particle_draw, TheRestingStateHoldsAfterwards)
{
    SetVariable("gl_fogenable", "1");
    glEnable(GL_FOG);
    // An additive dot makes the check below meaningful: the draw has to change the blend function
    // for it and then put alpha blending back.
    Dot(160, 120, 255, 255, 255, 255, 1);
    Clear(0);
    Particle_Draw(0);
    // The starting values differ from the ones expected, so a query that wrote nothing would fail
    // the test and not pass by accident.
    GLint src = 0, dst = 0, env = 0;
    GLboolean depth_mask = GL_FALSE;
    GLfloat colour[4] = {};
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(env, GL_REPLACE);
    EXPECT_EQ(depth_mask, GL_TRUE);
    for (float c : colour) EXPECT_EQ(c, 1);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
}

// ---- The secondary system's discs

namespace {

// Adds the secondary system on top of the primary fixture. Its teardown drops its own pool first
// and then hands over to the base.
class particle2_draw : public ParticleDrawTest {
protected:
    void SetUp() override
    {
        ParticleDrawTest::SetUp();
        if (HasFatalFailure()) return;
        Keys_Destination = KEYDEST_GAME;
        {
            ConsoleCapture quiet;
            Particle2_Init();
        }
        // Lines the secondary system's last update up with the clock, so the first frame covers
        // just the 0.01 seconds a test adds.
        Particle2_SetPreviousUpdateTime(client_level.time);
        // A black texture bound and texturing on: a textured pass would draw nothing.
        static const unsigned char black[4 * 4 * 4] = {};
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(GL_LoadTexture("black", 4, 4, black, 0, 0, 4)));
    }
    void TearDown() override
    {
        Particle2_Pool = nullptr;
        Particle2_PoolSize = 0;
        Particle2_FreeList = nullptr;
        ParticleDrawTest::TearDown();
    }
    // One particle of the kind at the centre, still, at full strength.
    static Particle2* Disc(int kind, float scale, const float colour[3])
    {
        // On a pixel's centre, so the probe reads the disc's own centre.
        const float centre[3] = {160.5f, 120.5f, 0};
        EXPECT_EQ(Particle2_Spawn(centre, 1, scale, 100, kind, colour), 1);
        Particle2* p = Particle2_Lists[kind];
        std::memcpy(p->origin, centre, sizeof(centre));
        p->velocity[0] = p->velocity[1] = p->velocity[2] = 0;
        return p;
    }
};

}  // namespace

TEST_F(particle2_draw, SparksAreSmallAdditiveDiscsWhateverTheScale)
{
    const float white[3] = {1, 1, 1};
    int lit[2] = {};
    // The same spark is drawn at scales 50 and 300. Its size must be 1 both times, and the lit
    // areas are compared after the loop.
    for (int i = 0; i < 2; ++i) {
        Particle2_Clear();
        Particle2* spark = Disc(PARTICLE2_SPARKS, i == 0 ? 50 : 300, white);
        EXPECT_EQ(spark->size, 1);
        Clear(100 / 255.0f);
        // The clock must move before each frame, since the time step is the difference from the
        // previous update.
        client_level.time += 0.01;
        Particle2_Frame();
        lit[i] = LitPixels(110);
        const std::array<int, 3> centre = Probe(160, 120);
        EXPECT_GT(centre[0], 240);  // added to the grey
        EXPECT_GT(centre[1], 240);
    }
    EXPECT_GT(lit[0], 0);
    EXPECT_LE(lit[0], 12);
    EXPECT_EQ(lit[0], lit[1]);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);

    // Orange in the preset colour.
    Particle2_Clear();
    Particle2* spark = Disc(PARTICLE2_SPARKS, 50, white);
    const float orange[3] = {1, 0.5f, 0};
    // The colour is written into the record after spawning, so the probe can expect these exact
    // components: 0.5 becomes about 128.
    std::memcpy(spark->colour, orange, sizeof(orange));
    Clear(0);
    client_level.time += 0.01;
    Particle2_Frame();
    const std::array<int, 3> centre = Probe(160, 120);
    EXPECT_TRUE(ColourNear(centre, {255, 128, 0}, 8));
}

TEST_F(particle2_draw, ChipsAreAlphaBlended)
{
    const float black[3] = {0, 0, 0};
    Disc(PARTICLE2_CHIPS, 50, black);
    Clear(100 / 255.0f);
    client_level.time += 0.01;
    Particle2_Frame();
    // A black chip at full alpha covers the grey; added, it would leave it.
    EXPECT_LT(Probe(160, 120)[0], 10);
}

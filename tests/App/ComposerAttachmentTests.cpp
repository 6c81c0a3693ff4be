/*
 * Checks how picked page elements and library entries become attachments of the selected chat in
 * an app model without an agent. A pick's picture is written on the project folder's own thread,
 * so the tests call settle, or run the main loop, before they look at the file or the attachment's
 * picture. The fixture's clock stands still, which makes the picture file names exact. Results are
 * read from the model's attachments map, keyed by chat id, and from the files on disk.
 */
#include <gtest/gtest.h>

#include "Chat/CanvasFiles.h"
#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"
#include "App/ModelFixture.h"
#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "common/HungFolder.h"

#include <atomic>
#include <thread>

using namespace lumbra;
using namespace lumbra::test;

namespace {

// Everything but the component and the source is fixed, so a second call with the same arguments
// gives a pick with the same context text. The tests rely on that to work out the context they
// expect.
PickedElement element(const std::string& component, std::optional<std::string> source) {
    PickedElement picked;
    picked.tag = "button";
    picked.page = "http://localhost:3000/cart";
    picked.viewWidth = 1280;
    picked.components = {component};
    picked.source = std::move(source);
    return picked;
}

// The tests compare saved files with these bytes one for one; a second picture only has to differ
// from them.
const Bytes png = {0x89, 'P', 'N', 'G', 1, 2, 3};

// A started model with the project "shop", a new chat of it selected.
struct ShopChat {
    ShopChat() {
        model.addProject(repo);
        model.newChat();
        chatID = *model.selectedChatID.get();
    }
    // Members are built in this order before the constructor's body runs: the fixture first, since
    // the model is a reference into it and the repository lies in its home folder.
    ModelFixture f;
    AppModel& model = f.start();
    std::filesystem::path repo = f.repository("shop");
    std::string chatID;
};

}  // namespace

TEST(ComposerAttachment, APickIsAttachedToTheSelectedChatWithItsPicture) {
    ModelFixture f;
    auto& model = f.start();
    auto repo = f.repository("shop");
    model.addProject(repo);
    // Set so that the check below can see the pick turn it off.
    model.isToolboxFullScreen.set(true);
    auto pick = element("CartButton", "src/components/CartButton.tsx:12");

    model.attachPick(pick, png);
    settle(repo);
    auto chat = model.selectedChat();
    ASSERT_TRUE(chat) << "a chat is made to attach to";
    ASSERT_EQ(model.attachments->at(chat->id).size(), 1u);
    auto first = model.attachments->at(chat->id)[0];
    // The name is the label, a middle dot and the fixture's time in Unix seconds, 1'750'000'000.
    auto expected = (repo / ".lumbra/picks/CartButton \u00B7 1750000000.png").string();
    EXPECT_EQ(first.picture, expected);
    EXPECT_EQ(readFile(expected), std::string(png.begin(), png.end()));
    EXPECT_EQ(first.label, "CartButton");
    // Only the last part of the source path is shown, with its line:
    // "src/components/CartButton.tsx:12" gives "CartButton.tsx:12".
    EXPECT_EQ(first.detail, "CartButton.tsx:12");
    EXPECT_EQ(first.icon, Iconoir::cursorPointer);
    // The context names the saved file, so it has to match the picture's final path.
    EXPECT_EQ(first.context, pick.context(expected));
    EXPECT_FALSE(model.isToolboxFullScreen.get());

    // The same element again within the second: its own file, the first one untouched.
    const Bytes other = {0x89, 'P', 'N', 'G', 9};
    // Both are attached before the folder's thread is waited for, and the clock hasn't moved: the
    // plain name is taken, so they get " 2" and " 3".
    model.attachPick(pick, other);
    model.attachPick(pick, other);
    settle(repo);
    const auto& all = model.attachments->at(chat->id);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1].picture, (repo / ".lumbra/picks/CartButton \u00B7 1750000000 2.png").string());
    EXPECT_EQ(all[2].picture, (repo / ".lumbra/picks/CartButton \u00B7 1750000000 3.png").string());
    EXPECT_EQ(readFile(expected), std::string(png.begin(), png.end()));
    EXPECT_NE(all[1].id, all[2].id);
}

TEST(ComposerAttachment, PicksWithoutAPictureOrAUsableFolder) {
    ShopChat shop;
    auto& f = shop.f;
    auto& model = shop.model;
    const auto& repo = shop.repo;
    const auto& chatID = shop.chatID;
    std::filesystem::remove_all(repo / ".lumbra");

    // No picture: no folder made, no detail without a source.
    model.attachPick(element("Card", std::nullopt), std::nullopt);
    settle(repo);
    EXPECT_FALSE(std::filesystem::exists(repo / ".lumbra"));
    // A copy, because the picks attached below add to the same list.
    auto bare = model.attachments->at(chatID).back();
    EXPECT_FALSE(bare.picture);
    EXPECT_FALSE(bare.detail);
    EXPECT_EQ(bare.context, element("Card", std::nullopt).context(std::nullopt));

    // A "/" in the name stays in the label but not in the file name.
    model.attachPick(element("ui/Card", std::nullopt), png);
    settle(repo);
    auto slashed = model.attachments->at(chatID).back();
    EXPECT_EQ(slashed.label, "ui/Card");
    EXPECT_EQ(slashed.picture, (repo / ".lumbra/picks/ui-Card \u00B7 1750000000.png").string());

    // A picks folder that can't be made: the pick still comes, without a picture.
    std::filesystem::remove_all(repo / ".lumbra");
    // A plain file in the folder's place keeps "picks" from being created beneath it.
    writeFile(repo / ".lumbra", "a file");
    model.attachPick(element("Card", "Card.tsx"), png);
    settle(repo);
    auto unsaved = model.attachments->at(chatID).back();
    EXPECT_FALSE(unsaved.picture);
    EXPECT_EQ(unsaved.context, element("Card", "Card.tsx").context(std::nullopt));

    // Never through a ".lumbra" that links elsewhere.
    std::filesystem::remove(repo / ".lumbra");
    // The link can only be made once the plain file is gone, as creating a symlink fails on a path
    // that exists.
    auto elsewhere = f.home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_symlink(elsewhere, repo / ".lumbra");
    model.attachPick(element("Card", std::nullopt), png);
    settle(repo);
    EXPECT_FALSE(model.attachments->at(chatID).back().picture);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// A pick made while the project's folder doesn't answer is attached at once, so it goes
// with what is sent next; its picture joins it once the folder answers.
TEST(ComposerAttachment, APickIsAttachedAtOnceWhileItsFolderDoesntAnswer) {
    ShopChat shop;
    auto& model = shop.model;
    const auto& repo = shop.repo;
    const auto& chatID = shop.chatID;
    TempDir scratch;
    HungFolder hung(repo / ".lumbra/picks", scratch.path());

    // A main loop held in the folder is let go after a while, so that the test ends and
    // says so.
    std::atomic<bool> attaching{true}, letGo{false};
    std::thread watch([&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (attaching && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // letGo is set before the release, so a main loop freed by it finds the flag already true.
        // When attaching returns promptly, the loop above ends within about 10 ms and nothing is
        // released here.
        if (attaching) letGo = true, hung.release();
    });
    model.attachPick(element("Card", std::nullopt), png);
    attaching = false;
    watch.join();
    EXPECT_FALSE(letGo) << "attaching the pick waited for the folder";
    ASSERT_EQ(model.attachments->at(chatID).size(), 1u);
    auto pick = model.attachments->at(chatID).back();

    hung.release();
    ASSERT_TRUE(runLoopUntil([&] { return model.attachments->at(chatID).back().picture.has_value(); }));
    auto saved = model.attachments->at(chatID).back();
    // The picture is added to the attachment already there; the same id shows that it wasn't
    // replaced by a new one.
    EXPECT_EQ(saved.id, pick.id);
    EXPECT_EQ(readFile(*saved.picture), std::string(png.begin(), png.end()));
    EXPECT_EQ(saved.context, element("Card", std::nullopt).context(saved.picture));
}

TEST(ComposerAttachment, LibraryEntriesNameTheirProjectWhenItIsAnother) {
    ModelFixture f;
    auto& model = f.start();
    // "shop" is added last and so is the selected project: the chat made below belongs to it, and
    // only the entry from "blog" names its project.
    auto blog = f.addRepository("blog"), shop = f.addRepository("shop", {"Home"});
    ProjectFolder(blog.path).save("# Launch plan\n");
    auto plan = Library::items(blog).front();
    auto canvas = Library::items(shop).front();
    model.isToolboxFullScreen.set(true);
    // Counting starts after the setup, so the figures below cover just the calls that change
    // attachments.
    auto notices = ModelFixture::count(model.attachments);

    model.useInChat(plan);
    model.useInChat(canvas);
    model.useInChat(canvas);
    auto chatID = *model.selectedChatID.get();
    const auto& all = model.attachments->at(chatID);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(*notices, 3);
    EXPECT_EQ(all[0].label, "Launch plan");
    EXPECT_EQ(all[0].detail, "blog");
    EXPECT_EQ(all[0].icon, Iconoir::clipboardCheck);
    EXPECT_EQ(all[0].context, plan.reference());
    EXPECT_FALSE(all[0].picture);
    EXPECT_EQ(all[1].label, "Home");
    EXPECT_FALSE(all[1].detail);
    EXPECT_EQ(all[1].icon, Iconoir::designNib);
    EXPECT_NE(all[1], all[2]);
    // The same canvas used twice gives two attachments that differ in their id alone, so one can
    // be removed without the other.
    auto sameButID = all[2];
    sameButID.id = all[1].id;
    EXPECT_EQ(all[1], sameButID);
    EXPECT_TRUE(model.isToolboxFullScreen.get()) << "a library entry leaves full screen alone";

    // The composer removes one chip, then takes the rest when it sends.
    model.removeAttachment(chatID, all[1].id);
    EXPECT_EQ(model.attachments->at(chatID).size(), 2u);
    auto taken = model.takeAttachments(chatID);
    EXPECT_EQ(taken.size(), 2u);
    // Taking removes the chat's key from the map instead of leaving an empty list under it.
    EXPECT_FALSE(model.attachments->contains(chatID));
    // Three entries used, one removed and the rest taken at once: 3 + 1 + 1.
    EXPECT_EQ(*notices, 5);
}

TEST(ComposerAttachment, WithoutAnyProjectTheChooserOpensAndNothingIsAttached) {
    ModelFixture f;
    auto& model = f.start();
    model.attachPick(element("Card", std::nullopt), png);
    EXPECT_EQ(f.dialogs->requests.size(), 1u);
    // The whole map is empty: no chat was given even an empty list.
    EXPECT_TRUE(model.attachments->empty());
}

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "sources/netease/NetEaseRuntimeDecorator.h"
#include "sources/model/SourceError.h"
#include "support/InMemoryNetEaseKeychain.h"
#include "support/NetEaseFakeServer.h"
#include "support/TempDir.h"

namespace velto {
namespace {

using json = nlohmann::json;
using Texts = std::vector<std::string>;

Track makeTrack(MusicSource source, const std::string& songmid, const std::string& payload = "{}") {
    Track track;
    track.source = source;
    track.songmid = songmid;
    track.title = "old";
    track.payload = payload;
    return track;
}

json song(std::int64_t id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"ar", {{{"id", 1}, {"name", "歌手"}}}}, {"dt", 1000}};
}

json artists(int count) {
    json list = json::array();
    for (int i = 1; i <= count; ++i)
        list.push_back({{"id", i}, {"name", "歌手" + std::to_string(i)}});
    return list;
}

Texts numbered(const std::string& prefix, int count) {
    Texts texts;
    for (int i = 0; i < count; ++i) texts.push_back(prefix + std::to_string(i));
    return texts;
}

// The fallback runtime: records every call with its arguments and answers recognisably.
class RecordingRuntime : public SourceRuntime {
  public:
    using Q = const std::string&;
    using Stop = std::stop_token;
    Texts calls;
    Texts tips{"base tip"};
    std::optional<Texts> hots;           // none: the interface's default failure
    std::optional<std::string> failure;  // thrown by lyric and hotSearch when set

    SearchPage search(Q q, MusicSource s, int p, Stop) override {
        record("search", q, s, p);
        return {{}, 99, 4};
    }
    LyricInfo lyric(const Track& t, Stop) override {
        record("lyric", t.songmid);
        if (failure) throw SourceError::source(*failure);
        return {"[00:00.00]base"};
    }
    std::string picURL(const Track& t, Stop) override {
        record("picURL", t.songmid);
        return "https://base/cover.jpg";
    }
    Texts tipSearch(Q q, Stop) override {
        record("tipSearch", q);
        return tips;
    }
    Texts hotSearch(MusicSource s, Stop stop) override {
        record("hotSearch", s);
        if (failure) throw SourceError::source(*failure);
        return hots ? *hots : SourceRuntime::hotSearch(s, stop);
    }
    PlaylistCatalogPage playlistSearch(Q q, MusicSource s, int p, Stop) override {
        return record<PlaylistCatalogPage>("playlistSearch", q, s, p);
    }
    PlaylistCatalogPage playlistCatalog(MusicSource s, Q sort,
                                        const std::optional<std::string>& tag, int p,
                                        Stop) override {
        return record<PlaylistCatalogPage>("playlistCatalog", s, sort + "/" + tag.value_or("-"), p);
    }
    PlaylistDetail playlistDetail(MusicSource s, Q id, int p, Stop) override {
        return record<PlaylistDetail>("playlistDetail", s, id, p);
    }
    ArtistSearchPage searchArtists(Q q, MusicSource s, int p, Stop) override {
        record("searchArtists3", q, s, p);
        return ArtistSearchPage({}, 0, s, 1, 1);
    }
    ArtistSearchPage searchArtists(Q q, MusicSource s, int p, int limit, Stop) override {
        record("searchArtists4", q, s, p, limit);
        return ArtistSearchPage({}, 0, s, 1, 1);
    }
    AlbumPage searchAlbums(Q q, MusicSource s, int p, int limit, Stop) override {
        return record<AlbumPage>("searchAlbums", q, s, p, limit);
    }
    ArtistSummary artistDetail(const ArtistSummary& a, Stop) override {
        record("artistDetail", a.id);
        return a;
    }
    std::vector<Track> artistPopularTracks(const ArtistSummary& a, Stop) override {
        return record<std::vector<Track>>("artistPopularTracks", a.id);
    }
    AlbumPage artistAlbums(const ArtistSummary& a, int p, Stop) override {
        return record<AlbumPage>("artistAlbums", a.id, p);
    }
    AlbumDetail albumTracks(const AlbumSummary& a, Stop) override {
        return record<AlbumDetail>("albumTracks", a.id);
    }
    Track trackDetail(const Track& t, Stop) override {
        record("trackDetail", t.songmid);
        auto refreshed = t;
        refreshed.title = "base detail";
        return refreshed;
    }

  private:
    static std::string text(const std::string& value) { return value; }
    static std::string text(MusicSource source) { return std::string(rawValue(source)); }
    static std::string text(int value) { return std::to_string(value); }
    // Notes the call and gives an empty answer of the asked type.
    template <typename Answer = int, typename... Args>
    Answer record(const std::string& name, const Args&... args) {
        std::string line = name;
        ((line += ":" + text(args)), ...);
        calls.push_back(line);
        return Answer{};
    }
};

class NetEaseRuntimeDecoratorTest : public ::testing::Test {
  protected:
    NetEaseRuntimeDecoratorTest() {
        NetEaseCookieStore store(nullptr, std::make_shared<InMemoryNetEaseKeychain>(), dir.path(),
                                 [](const std::string&) { return std::nullopt; });
        NetEaseWebClient::Options options;
        options.baseURL = server.baseURL();
        auto client = std::make_shared<NetEaseWebClient>(std::move(store), std::move(options));
        decorator = std::make_unique<NetEaseRuntimeDecorator>(base, client);
        stopped.request_stop();
    }

    // The query item `name` of the last request to `path`.
    std::string param(const std::string& path, const std::string& name) {
        std::string value = "(none)";
        for (const auto& request : server.requests()) {
            auto it = request.params.find(name);
            if (request.path == path) value = it == request.params.end() ? "(none)" : it->second;
        }
        return value;
    }
    std::string search(const std::string& name) { return param("/api/search/get", name); }

    // The text of what `body` throws; cancellations are reported as such.
    static std::string failureText(const std::function<void()>& body) {
        try {
            body();
        } catch (const CancellationError&) {
            return "(cancelled)";
        } catch (const std::exception& error) {
            return error.what();
        }
        return "(answered)";
    }

    TempDir dir;
    NetEaseFakeServer server;
    std::shared_ptr<RecordingRuntime> base = std::make_shared<RecordingRuntime>();
    std::unique_ptr<NetEaseRuntimeDecorator> decorator;
    std::stop_source stopped;
    const std::string http500 = NetEaseWebClient::Failure::http(500).what();
};

TEST_F(NetEaseRuntimeDecoratorTest, OtherSourcesAndSongSearchNeverTouchTheWebClient) {
    const auto tx = MusicSource::tx;
    const ArtistSummary artist{"7", tx, "a"};
    const auto track = makeTrack(MusicSource::kg, "9");
    EXPECT_EQ(decorator->search("雾中河", MusicSource::wy, 2, {}).total, 99);
    decorator->playlistCatalog(MusicSource::wy, "hot", std::string("5"), 3, {});
    decorator->lyric(track, {});
    base->hots = Texts{"base hot"};
    EXPECT_EQ(decorator->hotSearch(MusicSource::local, {}), *base->hots);
    decorator->playlistSearch("q", tx, 0, {});
    decorator->playlistDetail(tx, "p", 2, {});
    decorator->searchArtists("q", tx, 3, {});
    decorator->searchArtists("q", tx, 3, 7, {});
    decorator->searchAlbums("q", tx, 0, 9, {});
    decorator->artistDetail(artist, {});
    decorator->artistPopularTracks(artist, {});
    decorator->artistAlbums(artist, 2, {});
    decorator->albumTracks(AlbumSummary{"8", tx, "b", "a"}, {});
    EXPECT_EQ(decorator->trackDetail(track, {}).title, "base detail");
    EXPECT_EQ(base->calls,
              (Texts{"search:雾中河:wy:2", "playlistCatalog:wy:hot/5:3", "lyric:9", "hotSearch:local",
                     "playlistSearch:q:tx:0", "playlistDetail:tx:p:2",
                     // The three-argument form asks the base's paged form, 20 a page.
                     "searchArtists4:q:tx:3:20", "searchArtists4:q:tx:3:7", "searchAlbums:q:tx:0:9",
                     "artistDetail:7", "artistPopularTracks:7", "artistAlbums:7:2", "albumTracks:8",
                     "trackDetail:9"}));
    EXPECT_TRUE(server.requests().empty());

    base->failure = "QQ音乐音源暂不可用，已收藏的歌曲会保留。";
    EXPECT_EQ(failureText([&] { decorator->lyric(track, {}); }), *base->failure);
}

TEST_F(NetEaseRuntimeDecoratorTest, EmptyFailedOrCancelledWebAnswersFallBackToTheBase) {
    base->hots = Texts{"base hot"};
    const auto track = makeTrack(MusicSource::wy, "186016");
    json tips = json::array(), hots = json::array();
    for (const auto& word : numbered("k", 9)) tips.push_back({{"keyword", word}});
    for (const auto& word : numbered("h", 13)) hots.push_back({{"first", word}});
    struct Case {
        std::string path;
        json answer, empty;
        std::function<Texts(std::stop_token)> call;
        Texts web, fromBase;
        std::string baseCall;
    };
    const std::vector<Case> cases = {
        {"/api/search/suggest/keyword",
         {{"result", {{"allMatch", tips}}}},
         {{"result", {{"allMatch", json::array()}}}},
         [&](std::stop_token stop) { return decorator->tipSearch("k", stop); },
         numbered("k", 8),
         base->tips,
         "tipSearch:k"},
        {"/api/search/hot",
         {{"result", {{"hots", hots}}}},
         {{"result", {{"hots", json::array()}}}},
         [&](std::stop_token stop) { return decorator->hotSearch(MusicSource::wy, stop); },
         numbered("h", 12),
         *base->hots,
         "hotSearch:wy"},
        {"/api/song/detail",
         {{"songs", {song(186016, "雾中河"), song(2, "二")}}},
         {{"songs", json::array()}},
         [&](std::stop_token stop) { return Texts{decorator->trackDetail(track, stop).title}; },
         {"雾中河"},
         {"base detail"},
         "trackDetail:186016"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        base->calls.clear();
        server.answerJSON(c.path, c.answer);
        EXPECT_EQ(c.call({}), c.web);
        EXPECT_TRUE(base->calls.empty());
        server.answerJSON(c.path, c.empty);
        EXPECT_EQ(c.call({}), c.fromBase);
        server.answer(c.path, {500, "{}"});
        EXPECT_EQ(c.call({}), c.fromBase);
        EXPECT_EQ(c.call(stopped.get_token()), c.fromBase);
        EXPECT_EQ(base->calls, Texts(3, c.baseCall));
    }
    EXPECT_EQ(param("/api/song/detail", "ids"), "[186016]");
}

TEST_F(NetEaseRuntimeDecoratorTest, HotSearchFailureIsNotHiddenByABaseWithoutHotSearches) {
    server.answer("/api/search/hot", {500, "{}"});
    EXPECT_EQ(failureText([&] { decorator->hotSearch(MusicSource::wy, {}); }), http500);
    base->hots = Texts{};
    EXPECT_EQ(failureText([&] { decorator->hotSearch(MusicSource::wy, {}); }), http500);
    EXPECT_EQ(failureText([&] { decorator->hotSearch(MusicSource::wy, stopped.get_token()); }),
              "(cancelled)");
    // A real failure of the base is its own.
    base->failure = "网络失败";
    EXPECT_EQ(failureText([&] { decorator->hotSearch(MusicSource::wy, {}); }), "网络失败");

    // Without a web failure there is nothing better to show than the base's answer.
    base->failure.reset();
    base->hots.reset();
    server.answerJSON("/api/search/hot", {{"result", {{"hots", json::array()}}}});
    EXPECT_EQ(failureText([&] { decorator->hotSearch(MusicSource::wy, {}); }),
              "音源运行时不支持热门搜索");
}

TEST_F(NetEaseRuntimeDecoratorTest, LyricsFallBackExceptOnCancellation) {
    const auto track = makeTrack(MusicSource::wy, "186016");
    server.answerJSON("/api/song/lyric", {{"lrc", {{"lyric", "[00:01.00]web"}}}});
    EXPECT_EQ(decorator->lyric(track, {}).lyric, "[00:01.00]web");
    EXPECT_EQ(param("/api/song/lyric", "id"), "186016");
    EXPECT_EQ(failureText([&] { decorator->lyric(track, stopped.get_token()); }), "(cancelled)");
    EXPECT_TRUE(base->calls.empty());

    server.answerJSON("/api/song/lyric", {{"nolyric", true}});
    EXPECT_EQ(decorator->lyric(track, {}).lyric, "[00:00.00]base");
    base->failure = "网易云歌曲暂无歌词";
    EXPECT_EQ(failureText([&] { decorator->lyric(track, {}); }), "网易云歌曲暂无歌词");
    EXPECT_EQ(base->calls, Texts(2, "lyric:186016"));
}

TEST_F(NetEaseRuntimeDecoratorTest, CoverComesFromThePayloadWhenItIsASafeWebAddress) {
    const std::string stored = "https://p1.music.126.net/c.jpg?param=300y300";
    EXPECT_EQ(
        decorator->picURL(makeTrack(MusicSource::kg, "1", json{{"picUrl", stored}}.dump()), {}),
        stored);
    EXPECT_EQ(decorator->picURL(makeTrack(MusicSource::wy, "1",
                                          json{{"picUrl", "http://p1.music.126.net/c.jpg"}}.dump()),
                                {}),
              "https://p1.music.126.net/c.jpg");
    EXPECT_TRUE(base->calls.empty());
    const Texts unsafe = {"ftp://p1.music.126.net/c.jpg", "file:///etc/passwd",
                          "https://user:password@p1.music.126.net/c.jpg"};
    for (const std::string& payload :
         Texts{R"({"picUrl":"/img/c.jpg"})", R"({"picUrl":42})", R"({"picUrl":"not an address"})",
               json{{"img", stored}}.dump(), "", json{{"picUrl", unsafe[0]}}.dump(),
               json{{"picUrl", unsafe[1]}}.dump(), json{{"picUrl", unsafe[2]}}.dump()}) {
        EXPECT_EQ(decorator->picURL(makeTrack(MusicSource::wy, "2", payload), {}),
                  "https://base/cover.jpg")
            << payload;
    }
    EXPECT_EQ(base->calls, Texts(8, "picURL:2"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NetEaseRuntimeDecoratorTest, PlaylistSearchReportsThePageAsAsked) {
    server.answerJSON(
        "/api/search/get",
        {{"result", {{"playlists", {{{"id", 5}, {"name", "华语"}}}}, {"playlistCount", -3}}}});
    auto first = decorator->playlistSearch("华语", MusicSource::wy, 0, {});
    EXPECT_EQ(search("type") + "/" + search("offset") + "/" + search("limit"), "1000/0/20");
    EXPECT_EQ(std::tuple(first.page, first.limit, first.total, first.source),
              std::tuple(0, 20, -3, MusicSource::wy));
    ASSERT_EQ(first.list.size(), 1u);
    EXPECT_EQ(first.list[0].id, "5");
    EXPECT_EQ(decorator->playlistSearch("华语", MusicSource::wy, 3, {}).page, 3);
    EXPECT_EQ(search("offset"), "40");
}

TEST_F(NetEaseRuntimeDecoratorTest, ArtistSearchPages) {
    auto answer = [&](int listed, long long total) {
        json result = {{"artistCount", total}};
        if (listed) result["artists"] = artists(listed);
        server.answerJSON("/api/search/get", {{"result", result}});
    };
    answer(3, 30);
    auto three = decorator->searchArtists("周", MusicSource::wy, 0, {});
    EXPECT_EQ(search("type") + "/" + search("offset") + "/" + search("limit"), "100/0/20");
    EXPECT_EQ(std::tuple(three.page, three.limit, three.hasMore), std::tuple(1, 20, true));

    struct Case {
        int listed;
        long long total;
        int page, limit;
        std::string offset;
        int reportedLimit, reportedTotal;
        bool hasMore;
    };
    const std::vector<Case> cases = {
        {7, 7, 1, 0, "0", 7, 7, false},
        {0, 4, 2, 0, "0", 1, 4, false},
        {5, -1, 1, 20, "0", 20, 5, false},
        {20, 100, 5, 20, "80", 20, 100, false},
        {20, 100, 4, 20, "60", 20, 100, true},
        // A negative page size sends offset 0 and the size as given.
        {1, 1, 3, -5, "0", -5, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.listed) + " of " + std::to_string(c.total));
        answer(c.listed, c.total);
        auto page = decorator->searchArtists("周", MusicSource::wy, c.page, c.limit, {});
        EXPECT_EQ(search("offset"), c.offset);
        EXPECT_EQ(search("limit"), std::to_string(c.limit));
        if (c.limit >= 0) {
            EXPECT_EQ(page.limit, c.reportedLimit);
        }
        EXPECT_EQ(std::tuple(page.total, page.hasMore), std::tuple(c.reportedTotal, c.hasMore));
    }
    EXPECT_TRUE(base->calls.empty());
}

TEST_F(NetEaseRuntimeDecoratorTest, HugePagesNeverWrapTheOffset) {
    server.answerJSON("/api/search/get",
                      {{"result", {{"artists", artists(1)}, {"artistCount", LLONG_MAX}}}});
    auto last = decorator->searchArtists("周", MusicSource::wy, INT_MAX, INT_MAX, {});
    EXPECT_EQ(search("offset"), "4611686011984936962");
    EXPECT_EQ(last.page, INT_MAX);
    EXPECT_TRUE(last.hasMore);

    server.answerJSON("/api/search/get", {{"result", {{"albums", json::array()}}}});
    decorator->searchAlbums("叶", MusicSource::wy, INT_MAX, 30, {});
    EXPECT_EQ(search("offset"), "64424509380");
    decorator->searchAlbums("叶", MusicSource::wy, INT_MIN, 30, {});
    EXPECT_EQ(search("offset"), "0");

    EXPECT_EQ(NetEaseRuntimeDecorator::pageOffset(LLONG_MIN, 20), 0);
    EXPECT_THROW(NetEaseRuntimeDecorator::pageOffset(LLONG_MAX, 2), SourceError);
}

TEST_F(NetEaseRuntimeDecoratorTest, AlbumsOfSearchesAndArtists) {
    server.answerJSON(
        "/api/search/get",
        {{"result", {{"albums", {{{"id", 1}, {"name", "远山集"}}}}, {"albumCount", 61}}}});
    auto found = decorator->searchAlbums("叶", MusicSource::wy, 3, 30, {});
    EXPECT_EQ(search("type") + "/" + search("offset") + "/" + search("limit"), "10/60/30");
    EXPECT_EQ(found.total, 61);
    EXPECT_EQ(found.list.size(), 1u);

    const std::string path = "/api/artist/albums/6452";
    server.answerJSON(path,
                      {{"hotAlbums", {{{"id", 1}, {"name", "一"}}, {{"id", 2}, {"name", "二"}}}}});
    ArtistSummary artist{"6452", MusicSource::wy, "林远舟"};
    auto counted = decorator->artistAlbums(artist, 2, {});
    EXPECT_EQ(param(path, "offset") + "/" + param(path, "limit"), "24/24");
    EXPECT_EQ(counted.total, 2);
    ASSERT_EQ(counted.list.size(), 2u);
    EXPECT_EQ(counted.list[1].name, "二");
    artist.albumCount = 57;
    EXPECT_EQ(decorator->artistAlbums(artist, 0, {}).total, 57);
    EXPECT_EQ(param(path, "offset"), "0");
    EXPECT_TRUE(base->calls.empty());
}

TEST_F(NetEaseRuntimeDecoratorTest, NetEasePagesComeFromTheWeb) {
    server.answerJSON("/api/v1/artist/6452",
                      {{"artist", {{"id", 6452}, {"name", "林远舟"}, {"musicSize", 515}}},
                       {"hotSongs", {song(2, "二"), song(1, "一")}}});
    ArtistSummary asked{"6452", MusicSource::wy, "旧名"};
    asked.albumCount = 41;
    auto artist = decorator->artistDetail(asked, {});
    EXPECT_EQ(std::tuple(artist.name, artist.songCount, artist.albumCount),
              std::tuple("林远舟", std::optional(515), std::optional<int>()));
    auto tracks = decorator->artistPopularTracks(asked, {});
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].title, "二");

    server.answerJSON("/api/v6/playlist/detail",
                      {{"playlist", {{"name", "歌单"}, {"tracks", {song(1, "一")}}}}});
    EXPECT_EQ(decorator->playlistDetail(MusicSource::wy, "77", 5, {}).info.name, "歌单");
    EXPECT_EQ(param("/api/v6/playlist/detail", "n"), "1000");
    EXPECT_EQ(param("/api/v6/playlist/detail", "id"), "77");

    server.answerJSON("/api/v1/album/9",
                      {{"album", {{"id", 9}, {"name", "专辑"}}}, {"songs", {song(1, "一")}}});
    auto album = decorator->albumTracks(AlbumSummary{"9", MusicSource::wy, "?", ""}, {});
    EXPECT_EQ(album.album.name, "专辑");
    EXPECT_EQ(album.tracks.size(), 1u);
    EXPECT_TRUE(base->calls.empty());
}

TEST_F(NetEaseRuntimeDecoratorTest, NetEasePageFailuresAndCancellationsArePassedOn) {
    const ArtistSummary artist{"404", MusicSource::wy, "a"};
    const auto stop = stopped.get_token();
    const auto wy = MusicSource::wy;
    server.answer("/api/search/get", {500, "{}"});
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { decorator->searchAlbums("q", wy, 1, 20, {}); }, http500},
        {[&] { decorator->searchArtists("q", wy, 1, {}); }, http500},
        {[&] { decorator->playlistSearch("q", wy, 1, {}); }, http500},
        {[&] { decorator->artistDetail(artist, {}); }, NetEaseWebClient::Failure::http(404).what()},
        {[&] { decorator->artistAlbums(artist, 1, stop); }, "(cancelled)"},
        {[&] { decorator->artistPopularTracks(artist, stop); }, "(cancelled)"},
        {[&] { decorator->playlistDetail(wy, "1", 1, stop); }, "(cancelled)"},
        {[&] {
             decorator->albumTracks(AlbumSummary{"1", wy, "b", ""}, stop);
         },
         "(cancelled)"},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(failureText(call), expected);
    EXPECT_TRUE(base->calls.empty());
}

}  // namespace
}  // namespace velto

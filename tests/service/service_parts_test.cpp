// The service's parts: form bodies, Base64, tokens, the picture header check and
// the shared engine (the real one, from the runtime and models beside the test executables).
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "common/file_io.h"
#include "common/paths.h"
#include "service/access_tokens.h"
#include "service/certificate.h"
#include "service/form_body.h"
#include "service/picture_header.h"
#include "service/request_frame.h"
#include "service/shared_engine.h"
#include "support/picture_headers.h"
#include "support/temp_dir.h"
#include "service/rendered_text.h"

namespace qw {
namespace {

// Reads the PEM file whole and parses its first certificate from a memory BIO. The returned
// pointer is null when parsing fails, which callers check with ASSERT_TRUE, and it frees the X509
// when it goes out of scope.
std::unique_ptr<X509, decltype(&X509_free)> read_certificate(const std::filesystem::path& file) {
  const std::string pem = bytes_to_text(read_file_bytes(file));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
}

// Whether a client that trusts only `certificate` accepts it as a TLS server's for `host` (a name, or
// an address when it holds a ":" or starts with a digit).
bool accepted_for(X509* certificate, const std::string& host) {
  // The store holds only this certificate and no system roots, so verification passes only if the
  // certificate is self-signed and names the host.
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_add_cert(store.get(), certificate);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr);
  // The SSL server purpose makes verification also require that the certificate be usable by a TLS
  // server, not merely well signed.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  if (host.find(':') != std::string::npos || std::isdigit(static_cast<unsigned char>(host[0]))) {
    X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), 0);
  }
  // X509_verify_cert returns 1 only on success; 0 and negative results both count as not accepted.
  return X509_verify_cert(context.get()) == 1;
}

// The service's certificate is a leaf for this machine's own names: trusting it trusts nothing
// else, and its key cannot sign a certificate for another site. One that an older version made as
// an authority is replaced.
TEST(ServiceCertificate, IsALeafForThisMachinesNamesOnly) {
  const testing::TempDir folder;
  // Uses the openssl command-line tool to make a self-signed CA certificate and key under the file
  // names the service uses, standing for one left by an older version.
  const std::string old_authority =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=old -addext basicConstraints=critical,CA:TRUE"
      " -keyout '" + (folder.path() / "service-key.pem").string() + "' -out '" +
      (folder.path() / "service-cert.pem").string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(old_authority.c_str()), 0);
  // Confirms the planted certificate is an authority before ensure_certificate runs, so the later
  // zero from X509_check_ca shows that it was replaced.
  ASSERT_NE(X509_check_ca(read_certificate(folder.path() / "service-cert.pem").get()), 0);

  std::string error;
  // On failure, ensure_certificate fills error and returns an empty result. The test reads the
  // paths it returns rather than assuming they are the planted ones.
  const auto files = ensure_certificate(folder.path(), &error);
  ASSERT_TRUE(files) << error;
  const auto certificate = read_certificate(files->certificate);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_check_ca(certificate.get()), 0);
  // Without the keyCertSign bit, the key may not sign other certificates even for a client that
  // ignored basicConstraints.
  EXPECT_EQ(X509_get_key_usage(certificate.get()) & KU_KEY_CERT_SIGN, 0u);
  for (const char* host : {"localhost", "127.0.0.1", "::1"}) EXPECT_TRUE(accepted_for(certificate.get(), host)) << host;
  // A subdomain of localhost and another private address are refused, so the certificate names the
  // loopback names and nothing wider.
  for (const char* host : {"example.com", "localhost.example.com", "10.0.0.1"}) {
    EXPECT_FALSE(accepted_for(certificate.get(), host)) << host;
  }
}

TEST(FormBody, DecodesPlusPercentAndKeepsBrokenEscapes) {
  // Each pair is input, then expected output. Plus becomes a space and percent escapes become
  // bytes (here a three-byte UTF-8 sequence). A percent sign not followed by two hex digits, at
  // the end or before non-hex text, stays as written.
  const std::pair<std::string, std::string> cases[] = {
      {"a+b", "a b"},       {"%2B%2F%3D", "+/="}, {"%e4%b8%ad", "\xE4\xB8\xAD"},
      {"100%", "100%"},     {"%zz1", "%zz1"},     {"%4", "%4"},
      {"", ""},
  };
  for (const auto& [encoded, decoded] : cases) EXPECT_EQ(form_decode(encoded), decoded) << encoded;
}

TEST(FormBody, SplitsFieldsWithLaterNamesWinning) {
  // Pairs split on '&' and then at the first '='. "a%26b" decodes to "a&b", but the later
  // client_id replaces it. The empty piece between "&&" adds no field, "flag" without '=' maps to
  // an empty value, and "x=1=2" keeps "1=2".
  const auto fields = parse_form_body("grant_type=client_credentials&client_id=a%26b&&flag&client_id=c&x=1=2");
  EXPECT_EQ(fields.at("grant_type"), "client_credentials");
  EXPECT_EQ(fields.at("client_id"), "c");
  EXPECT_EQ(fields.at("flag"), "");
  EXPECT_EQ(fields.at("x"), "1=2");
  // Four fields shows that the empty piece was not stored under an empty name.
  EXPECT_EQ(fields.size(), 4u);
}

TEST(RequestFrame, FramesABodyByItsLengthAndRefusesHeadsThatLeaveItInDoubt) {
  // Each case gives a head, its expected problem, its body length and the request line expected in
  // frame.head, which is "" when the head is refused. Equal lengths repeated in other case and
  // spacing are accepted. Conflicting, negative and overflowing lengths are malformed. Chunked
  // gives length_required, since there is no length to frame the body by.
  const struct {
    const char* head;
    FrameProblem problem;
    std::uint64_t body_length;
    const char* framed_request_line;
  } cases[] = {
      {"POST /a?x=1&t=T?aipSdk=node HTTP/1.1\r\nContent-Length: 12\r\n\r\n", FrameProblem::none, 12,
       "POST /a?x=1&t=T&aipSdk=node HTTP/1.1"},
      {"GET /oauth/2.0/token?a=1 HTTP/1.0\r\nHost: x\r\n\r\n", FrameProblem::none, 0, "GET /oauth/2.0/token?a=1 HTTP/1.0"},
      {"POST / HTTP/1.1\r\ncontent-length:  7 \r\nContent-Length: 7\r\n\r\n", FrameProblem::none, 7, "POST / HTTP/1.1"},
      {"POST / HTTP/1.1\r\nContent-Length: 7\r\nContent-Length: 8\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", FrameProblem::length_required, 0, ""},
      {"POST /a b HTTP/1.1\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"post / HTTP/1.1\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST / HTTP/2\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST http://x/ HTTP/1.1\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST / HTTP/1.1\r\n folded: line\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST / HTTP/1.1\r\nA: b\nContent-Length: 5\r\n\r\n", FrameProblem::malformed, 0, ""},
      {"POST / HTTP/1.1\r\n", FrameProblem::malformed, 0, ""},
  };
  for (const auto& c : cases) {
    const RequestFrame frame = read_request_frame(c.head);
    EXPECT_EQ(frame.problem, c.problem) << c.head;
    EXPECT_EQ(frame.body_length, c.body_length) << c.head;
    // The request line is read up to the first CRLF. In the first case, the second '?' in the
    // target comes back as '&'.
    EXPECT_EQ(frame.head.substr(0, frame.head.find("\r\n")), c.framed_request_line) << c.head;
  }
}

TEST(FormBody, QueriesEndAValueAtAFurtherQuestionMark) {
  using Fields = std::map<std::string, std::string>;
  // A value ends at a further '?', so "T?aipSdk=node" gives access_token "T" and the text after
  // the mark is read as another field. An escaped %3F stays in the value, and '#' ends the query.
  EXPECT_EQ(parse_query("/p?aipSdk=node&access_token=T?aipSdk=node"), (Fields{{"access_token", "T"}, {"aipSdk", "node"}}));
  EXPECT_EQ(parse_query("/p?access_token=T%3Fx#frag?y=1"), (Fields{{"access_token", "T?x"}}));
  EXPECT_EQ(parse_query("/p"), Fields{});
  // A '#' before the '?' means there is no query at all.
  EXPECT_EQ(parse_query("/p#a?b=1"), Fields{});
  // Every '?' after the first becomes '&', turning the extra marks into ordinary field separators.
  EXPECT_EQ(single_query_mark_target("/p?a=1?b=2?c"), "/p?a=1&b=2&c");
}

TEST(Base64Decode, ReadsPaddedUnpaddedAndWrappedTextAndRefusesTheRest) {
  // Unpadded "Zm8" decodes like "Zm8=", a CRLF inside the text is skipped, and "+/+/" checks the
  // last two characters of the standard alphabet.
  const std::pair<std::string, std::string> good[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"Zm8", "fo"},
      {"Zm9v\r\nYmFy", "foobar"}, {"+/+/", "\xFB\xFF\xBF"},
  };
  for (const auto& [text, bytes] : good) {
    const auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << text;
  }
  // Refused inputs: a lone character that cannot make a byte, a character outside the alphabet,
  // data after padding, three padding characters, a space inside the text, and the URL-safe '-'
  // and '_'.
  for (const char* bad : {"Z", "Zm9v!", "Zg==Zg==", "Zg===", "Zm 9v", "-_-_"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(AccessTokens, IssuedTokensCheckUntilTheyExpireAndForgeriesDoNot) {
  // One client pair, a 32-byte signing secret and one fixed token that the issuer accepts as
  // given.
  const TokenIssuer issuer({{"key", "secret"}}, std::string(32, 's'), {"fixed-token"});
  EXPECT_EQ(issuer.check_keys("key", "secret"), KeyCheck::accepted);
  EXPECT_EQ(issuer.check_keys("key", "Secret"), KeyCheck::wrong_secret);
  EXPECT_EQ(issuer.check_keys("other", "secret"), KeyCheck::unknown_client);
  // Empty names count as an unknown client rather than matching anything.
  EXPECT_EQ(issuer.check_keys("", ""), KeyCheck::unknown_client);

  // A fixed issue time keeps the expiry checks exact without reading the clock.
  const std::time_t issued = 1'700'000'000;
  const std::string token = issuer.issue("key", issued);
  EXPECT_EQ(token.rfind("24.", 0), 0u);
  EXPECT_GE(token.size(), 6u);  // the program takes a stored token of fewer bytes as absent
  EXPECT_EQ(issuer.check_token(token, issued), TokenCheck::valid);
  // The lifetime is half-open: the last valid second is issued + kTokenLifetimeSeconds - 1, and
  // the token is expired from issued + kTokenLifetimeSeconds on.
  EXPECT_EQ(issuer.check_token(token, issued + kTokenLifetimeSeconds - 1), TokenCheck::valid);
  EXPECT_EQ(issuer.check_token(token, issued + kTokenLifetimeSeconds), TokenCheck::expired);
  EXPECT_EQ(issuer.check_token("fixed-token", issued), TokenCheck::valid);

  std::string forged = token;
  forged.back() = forged.back() == '1' ? '2' : '1';  // a changed payload no longer matches its signature
  // A token from an issuer with another secret has the same form, but its signature does not match
  // this issuer's, so it is unknown rather than expired.
  const std::string other_service = TokenIssuer({{"key", "secret"}}, std::string(32, 't'), {}).issue("key", issued);
  // Also unknown: an empty token, the prefix alone, and a real token cut to 40 bytes.
  for (const std::string& bad : {forged, other_service, std::string(), std::string("24."), token.substr(0, 40)}) {
    EXPECT_EQ(issuer.check_token(bad, issued), TokenCheck::unknown) << bad;
  }
}

TEST(AccessTokens, KeyFileHoldsOnePairALine) {
  // Lines starting with '#' and blank lines are skipped. Spaces or a tab separate the two keys and
  // surrounding spaces are trimmed, so "  ghi\tjkl  " gives "ghi" and "jkl".
  const auto pairs = read_key_pairs("# local keys\n\nabc def\n  ghi\tjkl  \n");
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[1].api_key, "ghi");
  EXPECT_EQ((*pairs)[1].secret_key, "jkl");
  // A line holding only one word makes the whole text unreadable rather than being skipped.
  EXPECT_FALSE(read_key_pairs("abc def\nlonely\n"));
}

using testing::bmp_header;
using testing::png_header;

// A small file claiming a huge picture is refused by its header, before anything is decoded.
TEST(PictureHeader, RefusesPicturesByTheirHeaders) {
  // Each header is built for the size named and carries no pixels, so the check must answer from
  // the header alone. kLargestPictureSide itself passes and one more is refused. A height of 10000
  // and 8000 by 6000 pixels are refused. A BMP's negative height is judged by its size.
  const struct {
    const char* name;
    Bytes file;
    PictureProblem problem;
  } cases[] = {
      {"png 800 x 600", png_header(800, 600), PictureProblem::none},
      {"png widest side", png_header(kLargestPictureSide, 10), PictureProblem::none},
      {"png too wide", png_header(kLargestPictureSide + 1, 10), PictureProblem::bad_size},
      {"png too tall", png_header(10, 10000), PictureProblem::bad_size},
      {"png too many pixels", png_header(8000, 6000), PictureProblem::bad_size},
      {"bmp 640 x 480", bmp_header(640, 480), PictureProblem::none},
      {"bmp top-down", bmp_header(640, -480), PictureProblem::none},
      {"bmp too wide", bmp_header(9000, 2), PictureProblem::bad_size},
      {"bmp top-down too tall", bmp_header(2, -9000), PictureProblem::bad_size},
      {"text", text_to_bytes("hello"), PictureProblem::unreadable},
      {"nothing", Bytes{}, PictureProblem::unreadable},
      {"gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0}, PictureProblem::unreadable},
  };
  // Text, empty bytes and a GIF header all come back as unreadable, not as a size problem.
  for (const auto& c : cases) EXPECT_EQ(check_picture_header(c.file), c.problem) << c.name;
}

TEST(SharedEngine, NamesWhatIsMissingWhenItCannotLoad) {
  const testing::TempDir folder;
  std::string error;
  // With an empty folder, load returns null, fills error and names the runtime library.
  EXPECT_FALSE(SharedEngine::load(folder.path(), 1, &error));
  EXPECT_NE(error.find("libonnxruntime.so.1"), std::string::npos) << error;
  // The message must contain the expected phrase as UTF-8 bytes, which the u8 literal supplies.
  EXPECT_NE(error.find(u8"找不到"), std::string::npos) << "the message is UTF-8: " << error;

  // The runtime alone: the models are named.
  std::filesystem::create_symlink(program_directory() / "libonnxruntime.so.1", folder.path() / "libonnxruntime.so.1");
  EXPECT_FALSE(SharedEngine::load(folder.path(), 1, &error));
  EXPECT_NE(error.find("det.onnx"), std::string::npos) << error;
}

// Several threads at once through a shared engine that lets one picture through at a time: every
// caller gets its own picture's lines, and refused pictures never reach the engine.
TEST(SharedEngine, ReadsPicturesFromSeveralThreads) {
  std::string error;
  // Loads from the folder beside the test executables, where the runtime and the models are.
  const std::unique_ptr<SharedEngine> engine = SharedEngine::load(program_directory(), 1, &error);
  ASSERT_TRUE(engine) << error;
  const testing::TempDir folder;
  const std::vector<std::string> texts = {u8"离线识别", "Service 42", u8"表格识别"};
  std::vector<Bytes> pictures;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each text is rendered at size 24 into its own PNG in the temporary folder; an empty result
    // means rendering failed.
    pictures.push_back(testing::render_text(folder.path() / (std::to_string(i) + ".png"), texts[i], 24));
    ASSERT_FALSE(pictures.back().empty());
  }
  std::vector<std::future<PictureReading>> readings;
  for (const Bytes& picture : pictures) {
    // std::launch::async gives each read its own thread, so the three reads overlap at the engine.
    // Each lambda holds a reference to its own element of pictures, which is not changed while the
    // futures run.
    readings.push_back(std::async(std::launch::async, [&engine, &picture] { return engine->read(picture); }));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Waiting with a limit makes a stuck engine fail this assertion instead of hanging the test.
    ASSERT_EQ(readings[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const PictureReading reading = readings[i].get();
    EXPECT_EQ(reading.problem, PictureProblem::none);
    EXPECT_FALSE(reading.engine_failure);
    // Each picture holds one line of text, so exactly one line must come back and it must be that
    // picture's own text, which shows that results are not mixed between threads.
    ASSERT_EQ(reading.lines.size(), 1u) << texts[i];
    EXPECT_EQ(reading.lines[0].text, texts[i]);
  }
  Bytes cut = pictures[0];
  // Half a PNG cannot be decoded and is reported as unreadable.
  cut.resize(cut.size() / 2);
  EXPECT_EQ(engine->read(cut).problem, PictureProblem::unreadable);
  // A header claiming 9000 by 9000 is refused as bad_size by the header check, before anything is
  // decoded.
  EXPECT_EQ(engine->read(png_header(9000, 9000)).problem, PictureProblem::bad_size);
}

}  // namespace
}  // namespace qw

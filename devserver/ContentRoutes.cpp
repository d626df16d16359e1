// The catalogue, widget manifests, packages and files, category icons, ads
// and the two release checks with their packages.
//
// Conditional requests: packages, manifests and widget files carry an ETag;
// If-None-Match with the current tag gets 304 with an empty body. The
// catalogue, the ads and the release lists are always sent whole: the
// service takes any answer below 400 to them as content.
#include <sys/stat.h>

#include <algorithm>

#include "FormBody.h"
#include "Routes.h"
#include "Xml.h"
#include "devserver/Faults.h"

namespace devserver {
namespace {

bool NotModified(const HttpRequest& request, const std::string& etag) {
  const std::string* tag = request.Header("If-None-Match");
  // The header must equal the tag exactly, quotes included; a list of several tags gets the full
  // answer.
  return tag && *tag == etag;
}

// The 304 is built from scratch so that neither the body nor the content type of the prepared
// answer goes with it. Both outcomes carry the tag.
HttpAnswer Tagged(const HttpRequest& request, const std::string& etag, HttpAnswer answer) {
  if (NotModified(request, etag)) {
    HttpAnswer notModified;
    notModified.status = 304;
    notModified.Header("ETag", etag);
    return notModified;
  }
  answer.Header("ETag", etag);
  return answer;
}

HttpAnswer Blob200(const Blob& blob, const char* contentType) {
  HttpAnswer answer = Answer(blob.data, contentType);
  return answer;
}

HttpAnswer UnknownWidget() { return ErrorAnswer("wgt-5", 404); }

// The source is a full address and the target a bare file name. Since the address starts with
// mountedBase, the same widget has a different text, and so a different tag, under another base.
std::string Manifest(const RouteContext& context, const WidgetContent& widget) {
  std::string xml = "<widget><widget_id>" + XmlEscape(widget.id) + "</widget_id><version>" +
                    XmlEscape(widget.version) + "</version><name>" + XmlEscape(widget.name) +
                    "</name><files>";
  for (const std::string& file : widget.files) {
    xml += "<file><source>" + XmlEscape(context.mountedBase + "content/" + widget.id + "/" + file) +
           "</source><target>" + XmlEscape(file) + "</target></file>";
  }
  return xml + "</files></widget>";
}

// A file's tag from its size and change time: no need to read it.
std::string FileTag(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  char text[64];
  // The time is put into nanoseconds, so an edit that keeps the size still shows. A file of 16
  // bytes changed at 2 s and 5 ns gets "10-77359405".
  std::snprintf(text, sizeof text, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<unsigned long long>(st.st_mtim.tv_nsec));
  return text;
}

const char* TypeOf(const std::string& name) {
  // The comparison is case-sensitive: "a.PNG" ends up as application/octet-stream.
  auto ends = [&](const char* suffix) { return name.ends_with(suffix); };
  if (ends(".html") || ends(".htm") || ends(".xhtml")) return "text/html";
  if (ends(".xml")) return "application/xml";
  if (ends(".png")) return "image/png";
  if (ends(".gif")) return "image/gif";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".css")) return "text/css";
  if (ends(".js")) return "application/javascript";
  if (ends(".txt")) return "text/plain";
  return "application/octet-stream";
}

// "{id}.xml" or "{id}.zip" into the id and the kind.
bool SplitWidgetName(const std::string& name, std::string& id, std::string& kind) {
  // Splitting at the last dot turns "12.zip" into "12" and "zip". Both outputs are written even
  // when the id is then refused, so they count only if the result is true.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  id = name.substr(0, dot);
  kind = name.substr(dot + 1);
  return ParseId(id).has_value();
}

HttpAnswer ServiceReleaseCheck(const RouteContext& context) {
  // The device lists its installed versions; when they are all current,
  // nothing has changed for it.
  const auto current = context.content.ReleaseVersions();
  const FormBody installed(context.request.query);
  // An empty release list or a request without a query never counts as up to date.
  bool upToDate = !current.empty() && !context.request.query.empty();
  // Only packages on the list are compared, so extra names in the query have no effect. With A at
  // 2 and B at 1 on the list, "A=2&B=0" differs in B and gets the whole list.
  for (const auto& [name, version] : current) {
    if (installed.Get(name) != version) upToDate = false;
  }
  if (upToDate) {
    HttpAnswer notModified;
    notModified.status = 304;
    return notModified;
  }
  return Answer(context.content.ServiceReleases(context.origin), "application/xml");
}

}  // namespace

// An empty result means that the path belongs to no route here, and the caller then answers
// "not-found". Paths that are recognised but name something unknown get their own error code
// instead. HEAD is handled just like GET.
std::optional<HttpAnswer> RouteContent(const RouteContext& context) {
  const HttpRequest& request = context.request;
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  const auto& s = context.segments;
  const Content& content = context.content;

  if (context.path == "/widgets.xml") return Blob200(content.Catalogue(), "application/xml");
  if (context.path == "/categories.zip") {
    if (content.CategoriesZip().data.empty()) return ErrorAnswer("cat-1", 404);
    return Blob200(content.CategoriesZip(), "application/zip");
  }
  if (context.path == "/ads.zip") {
    const auto userId = ParseId(FormBody(request.query).GetOr("user_id"));
    // The account is checked before the archive, so an unknown user gets "ads-1" even when there
    // are no ads.
    const bool known = userId && context.state.FindAccount(*userId).has_value();
    if (!known) return ErrorAnswer("ads-1", 404);
    if (content.AdsZip().data.empty()) return ErrorAnswer("ads-2", 404);
    return Blob200(content.AdsZip(), "application/zip");
  }
  if (context.path == "/releases/current") {
    return Answer(content.LibraryReleases(context.origin), "application/xml");
  }
  if (context.path == "/releases/system_update") return ServiceReleaseCheck(context);
  if (s.size() == 3 && s[0] == "releases" && s[1] == "pkg" && s[2].ends_with(".zip")) {
    // The 4 is the length of ".zip": "programs.zip" looks up "programs", the key that
    // AddProgramRelease stores.
    const Blob* package = content.ReleasePackage(s[2].substr(0, s[2].size() - 4));
    if (!package) return ErrorAnswer("upd-1", 404);
    return Tagged(request, package->etag, Blob200(*package, "application/zip"));
  }
  if (s.size() == 2 && s[0] == "widgets") {
    std::string id, kind;
    if (!SplitWidgetName(s[1], id, kind)) return UnknownWidget();
    const WidgetContent* widget = content.Widget(id);
    if (!widget) return UnknownWidget();
    if (kind == "xml") {
      // The tag is taken from the finished text, so the manifest is built even when the answer
      // turns out to be 304.
      const std::string manifest = Manifest(context, *widget);
      return Tagged(request, EntityTag(manifest), Answer(manifest, "application/xml"));
    }
    if (kind == "zip" && widget->package) {
      return Tagged(request, widget->zip.etag, Blob200(widget->zip, "application/zip"));
    }
    // A zip of a widget that is not a package is answered like an unknown widget.
    return UnknownWidget();
  }
  if (s.size() >= 2 && s[0] == "content") {
    if (s.size() != 3) return UnknownWidget();  // widget folders are flat
    const WidgetContent* widget = content.Widget(s[1]);
    if (!widget ||
        std::find(widget->files.begin(), widget->files.end(), s[2]) == widget->files.end()) {
      return UnknownWidget();
    }
    const std::filesystem::path file = widget->folder / s[2];
    HttpAnswer answer;
    // Only the path is handed on; the file is not read here, which is why its tag comes from
    // FileTag and not EntityTag.
    answer.file = file;
    answer.Header("Content-Type", TypeOf(s[2]));
    return Tagged(request, FileTag(file), std::move(answer));
  }
  return std::nullopt;
}

}  // namespace devserver

// Taking "." and ".." out of an absolute path.
#include "fs/kobFilesystem.h"
#include "fs/kobPath.h"
#include "fs/kobPathText.h"

namespace {

constexpr int kMaxLinksFollowed = 40;

// Moves a path, one component at a time, from the text that is pending to the text that is done.
class DotRemover {
public:
    explicit DotRemover(std::string_view path) { startAtRoot(path); }

    std::string finish() {
        for (std::string_view component; !(component = separators_.takeFirst(pending_)).empty();) {
            if (component == "..") {
                goUp();
            } else if (component != ".") {
                append(component);
            }
        }
        if (IsBareDrive(done_)) done_ += '/';
        return std::move(done_);
    }

private:
    void startAtRoot(std::string_view path) {
        PathRoot root = KobPathTypeAndFs(path);
        separators_ = Separators(root);
        pending_ = path.substr(root.length);
        done_ = std::move(root.text);
        floor_ = done_.size();
    }

    void append(std::string_view component) {
        if (done_.size() > floor_ && done_.back() == ':') done_ += '/';  // a name, which must not pass for a drive
        separators_.join(done_, component);
    }

    void goUp() {
        if (done_.size() > floor_) {
            if (!followLink()) dropLast();
        } else if (IsDriveRelative(done_)) {  // only the filesystem knows what lies above the drive's directory
            append("..");
            floor_ = done_.size();
        }
    }

    void dropLast() {
        std::string_view above = std::string_view(done_).substr(floor_);
        separators_.takeLast(above);
        done_.resize(floor_ + (above.empty() ? 0 : above.size() - 1));
    }

    // The parent of a link is that of its target, so the target goes through the same steps, with ".." behind it.
    bool followLink() {
        if (linksFollowed_ == kMaxLinksFollowed) return false;
        ObjRef target = ObjRef::Adopt(Kob_FSLink(ObjRef(NewString(done_)), nullptr, 0));
        if (!target) return false;

        linksFollowed_++;
        rewritten_ = std::string(Str(target)).append(EndsInSeparator(Str(target)) ? ".." : "/..").append(pending_);
        if (KobPathTypeAndFs(Str(target))) {
            startAtRoot(rewritten_);
        } else {
            dropLast();
            pending_ = rewritten_;
        }
        return true;
    }

    std::string done_;
    size_t floor_ = 0;  // the part of done_ that ".." cannot remove
    std::string_view pending_;
    std::string rewritten_;  // holds pending_ once a link has been followed
    Separators separators_;
    int linksFollowed_ = 0;
};

}  // namespace

ObjRef KobFSNormalizeAbsolutePath(Kob_Interp* interp, std::string_view path) {
    ObjRef normalized(NewString(DotRemover(path).finish()));
    KobNormalizeToUniquePath(interp, normalized, 0);
    return normalized;
}

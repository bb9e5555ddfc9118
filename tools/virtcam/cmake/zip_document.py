"""Packs one GenICam document into a zip archive with a fixed time stamp, so
that the archive's bytes depend only on the document."""
import sys
import zipfile

source, name, target = sys.argv[1], sys.argv[2], sys.argv[3]
with open(source, "rb") as f:
    data = f.read()
info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
info.compress_type = zipfile.ZIP_DEFLATED
info.external_attr = 0o644 << 16
with zipfile.ZipFile(target, "w") as z:
    z.writestr(info, data)

"""配置.ini as the program writes it: GBK, one section 配置项, CRLF line ends."""
import os


def write_settings(folder, keys):
    """Writes `keys` (name -> value) as the 配置.ini of `folder`, replacing any there."""
    lines = ["[配置项]"] + ["%s=%s" % item for item in keys.items()]
    with open(os.path.join(folder, "配置.ini"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))

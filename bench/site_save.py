#!/usr/bin/env python3
"""The whole run "Save" of a 50 MB .tar.gz into /usr/dist over NFS (NFSv4.2)
against the job itself, `tar xf` of the same download straight into the
export plus `sync`, on the same workstation of the site that
tests/site/run builds (emulated qemu guests; as root). Both read the
download from the NFS home, as a browser leaves it; each round starts from
a fresh copy of it and an empty export, and which one goes first
alternates. Prints the median times and the median, min and max of the
per-round ratios. RUNS rounds (default 5). With PROFILE set: one run of
drovel with its trace, each line stamped with the time since the start,
and the job's tar and sync apart.

With SERVER=ganesha the server serves the same exports with nfs-ganesha
(user space, its VFS back end) instead of the kernel's server. Its packages
are added to the guests' root for this bench only, and that root is cached
apart, in drovel-site-ganesha beside the site's cache, which stays as it is.

    PYTHONPATH=tests/site bench/site_save.py DEBDIR      (from the checkout's root;
                                                  DEBDIR: the drovel .debs, scripts/package DIR)
"""
import os
import statistics
import subprocess
import sys
import tempfile

import nfs_site

RUNS = int(os.environ.get("RUNS", "5"))
MIB = 50
SERVER = os.environ.get("SERVER", "kernel")
GANESHA_PACKAGES = ["nfs-ganesha", "nfs-ganesha-vfs"]
# The site's exports, served by nfs-ganesha once the kernel's server is
# stopped: the same options (root squashed, NFSv3 and 4.0-4.2 with locks,
# the site's 10 s lease), no grace period at its start, and attributes
# looked up anew each time (the bench empties the export on the server's
# own disk, behind the server's cache).
GANESHA_SETUP = r"""
rpc.nfsd 0
exportfs -ua
pkill -x rpc.mountd || true
mkdir -p /etc/ganesha /var/lib/nfs/ganesha /run/ganesha
[ -e /etc/mtab ] || ln -s /proc/self/mounts /etc/mtab  # where it looks up the exports' file systems
cat > /etc/ganesha/site.conf <<CONF
NFS_CORE_PARAM { Protocols = 3, 4; }
NFSV4 { Minor_Versions = 0, 1, 2; Lease_Lifetime = 10; Graceless = true; }
EXPORT_DEFAULTS { Access_Type = RW; Squash = Root_Squash; SecType = sys; Protocols = 3, 4; Transports = TCP;
  Attr_Expiration_Time = 0; }
EXPORT { Export_Id = 1; Path = /srv/dist; Pseudo = /srv/dist; FSAL { Name = VFS; } }
EXPORT { Export_Id = 2; Path = /srv/home; Pseudo = /srv/home; FSAL { Name = VFS; } }
EXPORT { Export_Id = 3; Path = /srv/small; Pseudo = /srv/small; FSAL { Name = VFS; } }
CONF
ganesha.nfsd -f /etc/ganesha/site.conf -L /var/log/ganesha.log -N NIV_EVENT -p /run/ganesha/ganesha.pid
end=$(($(cut -d. -f1 /proc/uptime) + 60))
until [ -n "$(ss -Hltn 'sport = :2049')" ]; do
  [ $(cut -d. -f1 /proc/uptime) -lt $end ] || { tail -n 30 /var/log/ganesha.log; exit 1; }
  sleep 0.2
done
"""


def timed(ws, user, script):
    """Seconds that the script takes in the guest, run as `user`."""
    out = ws.run("cd /home/%s && t0=$(date +%%s.%%N) && setpriv --reuid=%s --regid=%s --init-groups sh -euc %s && "
                 "t1=$(date +%%s.%%N) && awk \"BEGIN { print $t1 - $t0 }\"" % (user, user, user, quote(script)))
    return float(out.split()[-1])


def quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def emptied(site, ws):
    """Empties the export and removes the download. nfs-ganesha caches
    names: what is removed behind it, on the server's disk, leaves stale
    handles, so there it goes through the workstation (all of it alice's)."""
    if SERVER == "ganesha":
        ws.run("setpriv --reuid=alice --regid=alice --init-groups sh -c 'rm -rf /usr/dist/* /home/alice/b.tar.gz' "
               "&& sync")
    else:
        site.server.run("rm -rf /srv/dist/* /srv/home/alice/b.tar.gz && sync")


def profile(site, ws):
    """One traced run, each trace line stamped with the seconds since the
    start (where the time goes), and the job's two parts apart."""
    fresh = ("setpriv --reuid=alice --regid=alice --init-groups cp /tmp/pristine.tar.gz /home/alice/b.tar.gz && sync "
             "&& echo 3 > /proc/sys/vm/drop_caches")
    emptied(site, ws)
    ws.run(fresh)
    print(ws.run("cd /home/alice && t0=$(date +%s%N) && setpriv --reuid=alice --regid=alice --init-groups env -i "
                 "HOME=/home/alice PATH=/usr/bin:/bin TEV_SCRIPT=/tmp/bench.answers DROVEL_DEBUG= drovel "
                 "/home/alice/b.tar.gz 2>&1 | while IFS= read -r l; do echo \"$((($(date +%s%N) - t0) / 1000000)) ms "
                 "$l\"; done; echo \"$((($(date +%s%N) - t0) / 1000000)) ms end\""))
    emptied(site, ws)
    ws.run(fresh)
    print("tar xf: %.3f s" % timed(ws, "alice", "mkdir /usr/dist/base && tar xf /home/alice/b.tar.gz -C /usr/dist/base"))
    print("then sync: %.3f s" % timed(ws, "alice", "sync"))


def main():
    if len(sys.argv) != 2:
        print("usage: bench/site_save.py DEBDIR")
        return 2
    if os.geteuid() != 0:
        nfs_site.skip("the site needs root")
    if SERVER not in ("kernel", "ganesha"):
        print("SERVER is kernel or ganesha")
        return 2
    image = os.environ.get("DROVEL_SITE_IMAGE")
    if not image:
        cache = nfs_site.cache_dir()
        if SERVER == "ganesha":
            nfs_site.PACKAGES = nfs_site.PACKAGES + GANESHA_PACKAGES
            cache += "-ganesha"
        os.makedirs(cache, exist_ok=True)
        image = nfs_site.site_image(cache, os.path.abspath(sys.argv[1]))
        env = dict(os.environ, DROVEL_SITE_IMAGE=image)
        return subprocess.run(["unshare", "--net", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                              env=env).returncode
    for step in (["ip", "link", "set", "lo", "up"], ["ip", "link", "add", "sitebr", "type", "bridge"],
                 ["ip", "link", "set", "sitebr", "up"]):
        subprocess.run(step, check=True)
    work = tempfile.mkdtemp(prefix="drovel-site-bench-", dir=os.environ.get("TMPDIR", "/tmp"))
    site = None
    try:
        site = nfs_site.Site(image, work)
        ws = site.ws[0]
        if SERVER == "ganesha":
            site.server.run(GANESHA_SETUP)
            site.mount("vers=4.2")
        # The download: 50 MiB of random bytes in 20 files (gzip keeps its size).
        ws.run("ws=$(mktemp -d) && mkdir $ws/bench && for i in $(seq 20); do "
               "head -c %dK /dev/urandom > $ws/bench/f$i; done && tar.real -C $ws -cf - bench | gzip -1 > "
               "/tmp/pristine.tar.gz && chmod 644 /tmp/pristine.tar.gz && rm -rf $ws" % (MIB * 1024 // 20))
        ws.run("printf '1\\n1\\n' > /tmp/bench.answers && chmod 644 /tmp/bench.answers")
        size = int(ws.run("stat -c %s /tmp/pristine.tar.gz"))
        times = {"drovel": [], "tar": []}
        ratios = []
        jobs = {
            "drovel": "env -i HOME=/home/alice PATH=/usr/bin:/bin TEV_SCRIPT=/tmp/bench.answers "
                      "drovel /home/alice/b.tar.gz > /dev/null 2>&1",
            "tar": "mkdir /usr/dist/base && tar xf /home/alice/b.tar.gz -C /usr/dist/base && sync",
        }
        if os.environ.get("PROFILE"):
            profile(site, ws)
            return 0
        for round_ in range(RUNS):
            order = ["drovel", "tar"] if round_ % 2 == 0 else ["tar", "drovel"]
            got = {}
            for name in order:
                emptied(site, ws)
                ws.run("setpriv --reuid=alice --regid=alice --init-groups cp /tmp/pristine.tar.gz "
                       "/home/alice/b.tar.gz && sync && echo 3 > /proc/sys/vm/drop_caches")
                got[name] = timed(ws, "alice", jobs[name])
                if name == "drovel":
                    saved = site.server.run("ls /srv/dist").split()
                    if saved != ["bench"]:
                        raise AssertionError("the run did not save the distribution: %r" % saved)
                times[name].append(got[name])
            ratios.append(got["drovel"] / got["tar"])
        print("download: %d bytes (.tar.gz), %d rounds, interleaved; /usr/dist over NFSv4.2 (%s server)" %
              (size, RUNS, SERVER))
        print("Save: drovel %.3f s, tar xf + sync %.3f s (medians); drovel / job = median %.3f, min %.3f, "
              "max %.3f (goal: at most 1.05)" % (statistics.median(times["drovel"]), statistics.median(times["tar"]),
                                                 statistics.median(ratios), min(ratios), max(ratios)))
    finally:
        if site:
            site.stop()
        subprocess.run(["rm", "-rf", work])
    return 0


if __name__ == "__main__":
    sys.exit(main())

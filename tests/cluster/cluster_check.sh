#!/usr/bin/env bash
# Migrates a collection of 40 shows on a real scheduler: a single-node Slurm cluster started
# here (munge and Slurm's daemons on localhost, their state in a private folder), a job array of
# 4 tasks taking their shares by the array index; then the same with GNU parallel. Every bag
# must verify, and nothing else may be left in the output folders.
# Usage: cluster_check.sh LUMIVUE
set -euo pipefail
lumivue=$(readlink -f "$1")
work=$(mktemp -d /tmp/lumivue-cluster.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- the collection: 40 shows, each its own content ---
mkdir -p "$work/in/a" "$work/in/b"
convert -size 32x24 xc:teal "$work/in/a/p.png"
for i in $(seq 1 40); do
  dir=$work/in/$([ $((i % 2)) -eq 0 ] && echo a || echo b)
  cp "$work/in/a/p.png" "$dir/p$i.png"
  "$lumivue" new "$dir/p$i.png" -o "$dir/show$i.zip" --time $((600 + i)) >/dev/null
  rm "$dir/p$i.png"
done
rm "$work/in/a/p.png"

check_bags() { # OUTDIR
  local n bad=0
  n=$(find "$1" -mindepth 1 -maxdepth 1 -type d | wc -l)
  if [ "$n" -ne 40 ]; then echo "FAIL: $1 holds $n bags, not 40"; return 1; fi
  "$lumivue" verify "$1"/*/ >"$work/verify.log" || bad=1
  if [ $bad -ne 0 ]; then echo "FAIL: verify:"; grep -v ': valid$' "$work/verify.log" | head; return 1; fi
  if find "$1" -mindepth 1 -maxdepth 1 -name '.*' | grep -q .; then
    echo "FAIL: stray files in $1:"; find "$1" -mindepth 1 -maxdepth 1 -name '.*'; return 1
  fi
  echo "ok: 40 verified bags in $1"
}

# --- GNU parallel: one show a job, four at once ---
find "$work/in" -name '*.zip' | sort | \
  parallel -j 4 --halt now,fail=1 "$lumivue" migrate {} -o "$work/out-parallel" --size 160x120 \
    --no-master --jobs 1 >"$work/parallel.jsonl"
check_bags "$work/out-parallel"

# --- Slurm: munge, the controller and one node, all on localhost ---
mkdir -p "$work/munge" "$work/slurm/state" "$work/slurm/spool" "$work/slurm/log"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 700 "$work/munge"; chmod 400 "$work/munge/munge.key"
munged --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/pid" --log-file="$work/munge/log" --seed-file="$work/munge/seed" --force
node=$(hostname -s)
cpus=$(nproc)
ctl_port=$((20000 + RANDOM % 20000))
cat >"$work/slurm/slurm.conf" <<CONF
ClusterName=lumivue-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctl_port
SlurmdPort=$((ctl_port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/log/slurmctld.log
SlurmdLogFile=$work/slurm/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm/slurm.conf
slurmctld -D -i >"$work/slurm/log/ctld.out" 2>&1 & pids+=($!)
slurmd -D -N "$node" >"$work/slurm/log/d.out" 2>&1 & pids+=($!)
for _ in $(seq 1 100); do
  if sinfo -h -o %t 2>/dev/null | grep -qE '^(idle|mix|alloc)'; then break; fi
  sleep 0.2
done
if ! sinfo -h -o %t | grep -qE '^(idle|mix|alloc)'; then
  echo "FAIL: the Slurm node did not come up"; sinfo || true
  tail -20 "$work/slurm/log/slurmctld.log" "$work/slurm/log/slurmd.log" || true
  exit 1
fi

cat >"$work/migrate.sbatch" <<JOB
#!/usr/bin/env bash
#SBATCH --array=0-3
#SBATCH --cpus-per-task=1
#SBATCH --output=$work/slurm/log/task-%a.out
exec "$lumivue" migrate "$work/in" -o "$work/out-slurm" --size 160x120 --no-master --jobs 1
JOB
sbatch --wait --quiet "$work/migrate.sbatch"
for t in 0 1 2 3; do
  lines=$(grep -c '"status":"done"' "$work/slurm/log/task-$t.out" || true)
  if [ "$lines" -ne 10 ]; then echo "FAIL: task $t migrated $lines shows, not 10"; cat "$work/slurm/log/task-$t.out"; exit 1; fi
done
check_bags "$work/out-slurm"

# --- the Kubernetes Indexed Job's command, as each of its pods runs it ---
python3 - "$(dirname "$0")/../../deploy/migrate-job.yaml" "$lumivue" "$work" >"$work/k8s.sh" <<'PY'
import shlex, sys, yaml
job = yaml.safe_load(open(sys.argv[1]))
body = job["spec"]
assert body["completionMode"] == "Indexed"
command = body["template"]["spec"]["containers"][0]["command"]
assert command[0] == "lumivue"
mounts = {"/collection": sys.argv[3] + "/in", "/bags": sys.argv[3] + "/out-k8s"}
args = [sys.argv[2]] + [mounts.get(a, a) for a in command[1:]] + ["--size", "160x120", "--no-master"]
for index in range(body["completions"]):
    print("JOB_COMPLETION_INDEX=%d %s >%s/k8s-%d.jsonl" % (index, " ".join(map(shlex.quote, args)), sys.argv[3], index))
PY
bash "$work/k8s.sh"
check_bags "$work/out-k8s"

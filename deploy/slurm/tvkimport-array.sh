#!/bin/sh
# A migration in 16 shards as a Slurm job array: array task k imports shard k of 16 of the job file.
# Submit with `sbatch deploy/slurm/tvkimport-array.sh`; resubmit a failed task with
# `sbatch --array=K deploy/slurm/tvkimport-array.sh`, and it resumes its shard from the progress logs
# in its shard's work directory. MIGRATION is a directory every node sees.
#SBATCH --job-name=tvkimport
#SBATCH --array=0-15%4
#SBATCH --cpus-per-task=1
#SBATCH --mem=1G
#SBATCH --output=tvkimport-%A-%a.out

set -eu
MIGRATION=${MIGRATION:-/shared/migration}
SHARDS=16
export TVKIMPORT_WORKDIR="$MIGRATION/work"
mkdir -p "$MIGRATION/reports"
exec tvkimport -NoPause \
    --shard "${SLURM_ARRAY_TASK_ID}/${SHARDS}" \
    --report "$MIGRATION/reports/shard-${SLURM_ARRAY_TASK_ID}.json" \
    "$MIGRATION/jobs.xml"

# %% [markdown]
# # Three loads compared
#
# A notebook in plain Python (the `# %%` lines are its cells): three loads computed at once with
# `kovalt.cases`, their drop and drift side by side, and a plot with matplotlib when it is
# there. Run it as a script (`python3 three_loads.py [PICTURE.png]`) or cell by cell.

# %%
import sys

import kovalt

loads = [
    {"id": ".308 Win 168 gr", "drag": "G7", "bc": 0.223, "velocity": 2650, "weight": 168},
    {"id": "6.5 Creedmoor 140 gr", "drag": "G7", "bc": 0.305, "velocity": "826 m/s", "weight": 140},
    {"id": ".223 Rem 77 gr", "drag": "G7", "bc": 0.190, "velocity": 2750, "weight": 77},
]
# The options after the list are the defaults of every load, as rangecard's command line is
# for a cases file: zeroed at 100 yards, a 10 mph cross wind, to 1000 yards every 100.
results = kovalt.cases(loads, zero="100 yd", cross_wind="10 mph", to="1000 yd", step=100)
for result in results:
    print("%-22s zero elevation %5.2f MOA" % (result.id, result.elevation_moa))

# %% [markdown]
# One long table of every row, with a `case` and an `id` column (pandas, when it is there).

# %%
try:
    frame = results.to_pandas()
except ImportError:
    frame = None
    print("pandas is not installed: no table")
if frame is not None:
    table = frame.pivot(index="range_yd", columns="id", values="height_moa")
    print("\nheight, MOA (the sight's correction is the opposite):")
    print(table.round(1).to_string())

# %% [markdown]
# Drop and drift against range: matplotlib when it is installed, else nothing.

# %%
try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    plt = None
    print("matplotlib is not installed: no plot")
if plt is not None:
    figure, (drop, drift) = plt.subplots(2, 1, sharex=True, figsize=(8, 6))
    for result in results:
        rows = result.rows
        drop.plot(rows["range_yd"], rows["height_in"], label=result.id)
        drift.plot(rows["range_yd"], rows["deflection_in"], label=result.id)
    drop.set_ylabel("height, in")
    drift.set_ylabel("deflection, in")
    drift.set_xlabel("range, yd")
    drop.legend()
    figure.tight_layout()
    picture = sys.argv[1] if len(sys.argv) > 1 else "three_loads.png"
    figure.savefig(picture)
    print("\nplot written to " + picture)

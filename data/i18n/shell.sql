-- Texts of the application shell: start-up and the idle loop.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('dar hale sleep', 'در حال خواب', 'Going to sleep'),
('beroozresani movafagh', 'بروزرسانی موفق', 'Update successful'),
('amaliat laghv shod', 'عملیات لغو شد', 'Operation cancelled'),
('beroozresani namovafagh', 'بروزرسانی ناموفق', 'Update failed'),
('mojavez tarakonesh na motabar ast baraye daryaft mojavez dastgah ra be rooz resani namaeid', 'مجوز تراکنش نامعتبر است برای دریافت مجوز دستگاه را به روز رسانی نمایید', 'No transaction permission: update the terminal to receive it');

-- Texts of the link editors: link kinds, address modes, access points, SIM
-- cards and modem speeds.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('poshtibani nemishavad', 'پشتیبانی نمی شود', 'Not supported'),
('dasti', 'دستی', 'Manual'),
('khodkar', 'خودکار', 'Automatic'),
('apn', 'نقطه دسترسی (APN)', 'Access point (APN)'),
('simcard 1', 'سیم کارت 1', 'SIM card 1'),
('simcard 2', 'سیم کارت 2', 'SIM card 2'),
('entekhab simcard', 'انتخاب سیم کارت', 'SIM card choice'),
('sorate modem', 'سرعت مودم', 'Modem speed'),
('sorate ettesal', 'سرعت اتصال', 'Link speed'),
('v navad fb', 'V.90 FB', 'V.90 FB'),
('v navad', 'V.90', 'V.90'),
('v si o chahar fb', 'V.34 FB', 'V.34 FB'),
('v si o chahar', 'V.34', 'V.34'),
('v si o do bis fb', 'V.32bis FB', 'V.32bis FB'),
('v si o do bis', 'V.32bis', 'V.32bis'),
('v bist o do bis', 'V.22bis', 'V.22bis'),
('v bist o do', 'V.22', 'V.22'),
('bell dovist o davazdah', 'Bell 212', 'Bell 212'),
('bell sad o seh', 'Bell 103', 'Bell 103'),
('v bist o yek', 'V.21', 'V.21'),
('v bist o seh', 'V.23', 'V.23');
